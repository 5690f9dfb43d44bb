#pragma once
// Reads XML documents that come from outside (host state blocks, preset files, documents given
// on a command line) into the framework's element tree. Every such path goes through here: the
// text is checked against fixed limits first and then parsed by expat, a streaming parser that
// keeps its own stack instead of recursing once per level and is fuzzed continuously upstream.
// A document that breaks a limit or is not well-formed XML gives no element at all, never a
// partial one.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace mrw {

// A state document is about 1 KB and a preset file not much more; a thousand times that is
// still nothing to read, and it bounds the time and memory any document can cost.
inline constexpr size_t maximumXmlDocumentBytes = 1024 * 1024;

// State documents are two levels deep. The framework's element tree is copied, converted to a
// value tree and destroyed by functions that recurse once per level, so a deep tree would
// overflow the stack of whichever thread (often a host's) reads it.
inline constexpr int maximumXmlNestingDepth = 64;

// A parameter element carries two attributes. The framework's element adds each attribute by
// walking the ones it already has, so one element with many thousands of them would take
// quadratic time to build.
inline constexpr int maximumXmlAttributesPerElement = 256;

struct XmlReading {
    std::unique_ptr<juce::XmlElement> element; // null when the document was refused
    juce::String refusal;                      // why, worded to follow "the document" or a file name
};

// Parses `size` bytes of UTF-8 text (an optional byte-order mark and leading blanks are passed
// over). The encoding named in an XML declaration is not followed: the text is always UTF-8.
// Documents with a document type declaration are refused: state documents never carry one, and
// entity declarations are the one way in which a small text expands into a very large one.
XmlReading readXml(const void* text, size_t size);

// Reads a regular file of at most maximumXmlDocumentBytes and parses it. Devices, pipes and
// folders are refused without being read (a pipe or an endless device would never end).
XmlReading readXmlFile(const juce::File& file);

// Unpacks the framework's XML-to-binary block (the magic 0x21324356, a little-endian length,
// the UTF-8 text, a zero byte) and parses its text. The block is refused unless it holds at
// least 9 bytes, starts with the magic and its length word, read as a signed number, is above
// zero; the text runs for that length or to the end of the data, whichever comes first, and
// ends early at a zero byte.
XmlReading readXmlFromBinaryBlock(const void* data, int sizeInBytes);

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut off by the end.
bool isValidUtf8(const unsigned char* bytes, size_t size);

} // namespace mrw
