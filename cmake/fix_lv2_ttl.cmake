# Puts the scale points of discrete parameters in the LV2 plug-in description into the
# parameter's own units.
#
# JUCE 7.0.5 declares a parameter's range in plain units (lv2:minimum 0, lv2:maximum 30 for a
# choice of 31 note values) but writes each lv2:scalePoint's rdf:value at its normalised
# position (0, 1/30, 2/30, ...). A host then puts every label but the first near 0 of the range
# and shows the wrong note value for the parameter. The scale points are written in order, one
# per step, so point i of n belongs at minimum + i * (maximum - minimum) / (n - 1).
#
# Run after JUCE's description step:  cmake -DTTL_FILE=<bundle>/dsp.ttl -P fix_lv2_ttl.cmake
# Running it again on a corrected file changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT DEFINED TTL_FILE OR NOT EXISTS "${TTL_FILE}")
    message(FATAL_ERROR "fix_lv2_ttl: TTL_FILE '${TTL_FILE}' does not exist")
endif()

# Rewrites the rdf:value of each scale point of one parameter description.
function(place_scale_points block_in block_out)
    set(block "${block_in}")

    if(NOT block MATCHES "a lv2:Parameter" OR NOT block MATCHES "lv2:scalePoint")
        set(${block_out} "${block}" PARENT_SCOPE)
        return()
    endif()

    string(REGEX MATCH "^plug:([^\n]*)" _ "${block}")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:minimum[ \t]+([^ \t\n;]+)" _ "${block}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum[ \t]+([^ \t\n;]+)" _ "${block}")
    set(maximum "${CMAKE_MATCH_1}")

    # Count the points.
    set(count 0)
    set(rest "${block}")
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR count "${count} + 1")
        math(EXPR at "${at} + 10")
        string(SUBSTRING "${rest}" ${at} -1 rest)
    endwhile()

    if(count LESS 2)
        set(${block_out} "${block}" PARENT_SCOPE)
        return()
    endif()

    # Every discrete parameter of this plug-in has a whole-numbered range with one step per unit
    # (or a Boolean 0..1); anything else cannot be placed exactly without floating-point maths.
    if(NOT minimum MATCHES "^-?[0-9]+$" OR NOT maximum MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "fix_lv2_ttl: ${name}: range '${minimum}' .. '${maximum}' is not whole-numbered")
    endif()
    math(EXPR span "${maximum} - ${minimum}")
    math(EXPR steps "${count} - 1")
    math(EXPR leftover "${span} % ${steps}")
    if(NOT leftover EQUAL 0)
        message(FATAL_ERROR "fix_lv2_ttl: ${name}: ${count} scale points do not divide ${minimum} .. ${maximum} evenly")
    endif()
    math(EXPR stride "${span} / ${steps}")

    # Rebuild the block with each value replaced, keeping everything else byte for byte.
    set(result "")
    set(rest "${block}")
    set(index 0)
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        math(EXPR value_start "${at} + 10")
        string(SUBSTRING "${rest}" 0 ${value_start} head)
        string(SUBSTRING "${rest}" ${value_start} -1 rest)
        string(REGEX MATCH "^[^ \t\n;]+" old_value "${rest}")
        string(LENGTH "${old_value}" old_length)
        string(SUBSTRING "${rest}" ${old_length} -1 rest)
        math(EXPR plain "${minimum} + ${index} * ${stride}")
        string(APPEND result "${head}${plain}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND result "${rest}")

    set(${block_out} "${result}" PARENT_SCOPE)
endfunction()

file(READ "${TTL_FILE}" original)

# Each description ends with a blank line; only parameter descriptions with scale points change.
set(corrected "")
set(remaining "${original}")
while(NOT remaining STREQUAL "")
    string(FIND "${remaining}" "\n\n" end)
    if(end EQUAL -1)
        set(block "${remaining}")
        set(remaining "")
    else()
        math(EXPR length "${end} + 2")
        string(SUBSTRING "${remaining}" 0 ${length} block)
        string(SUBSTRING "${remaining}" ${length} -1 remaining)
    endif()
    place_scale_points("${block}" block)
    string(APPEND corrected "${block}")
endwhile()

if(NOT corrected STREQUAL original)
    file(WRITE "${TTL_FILE}" "${corrected}")
endif()
