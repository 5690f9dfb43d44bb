// What the built VST3 and LV2 binaries export, as a host's dynamic loader sees it: the format's
// entry points and the factory-preset table, and nothing of the code compiled into them (JUCE's
// bundled LV2 host library, the processor, the DSP and preset libraries), so that a host that
// links lilv itself, or loads plug-ins with RTLD_GLOBAL, never gets symbols swapped.

#include "test_support.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

struct Symbol {
    char type;        // nm's letter: T code, D data, W/V weak, u unique
    std::string name; // as stored, mangled for C++
};

struct Binary {
    const char* format;
    juce::File file;
    std::vector<const char*> entryPoints;
};

void PrintTo(const Binary& binary, std::ostream* out)
{
    *out << binary.format << " " << binary.file.getFullPathName();
}

std::string formatName(const testing::TestParamInfo<Binary>& info)
{
    return info.param.format;
}

const Binary binaries[] = {
    { "VST3", juce::File(TARNOVA_VST3_PATH).getChildFile("Contents/x86_64-linux/QX_Tarnova.so"),
      { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    { "LV2", juce::File(TARNOVA_LV2_PATH).getChildFile("libQX_Tarnova.so"), { "lv2_descriptor", "lv2ui_descriptor" } },
};

// The resource names of the fifteen factory presets, in table order.
const char* const resourceNames[] = {
    "_00_Default_tarnova",          "Background_tarnova",           "Crystals_01_Up_tarnova",
    "Crystals_02_Dual_tarnova",     "Crystals_03_Dual_Wet_tarnova", "Delay_01_Dotted_Stereo_tarnova",
    "Delay_02_Simple_Dual_tarnova", "Delay_03_Resonant_Echoes_tarnova", "FX_01_Resonant_tarnova",
    "FX_02_Broken_tarnova",         "Set_Shimmer_to_Max_1_tarnova", "Set_Shimmer_to_Max_2_tarnova",
    "Shimmer_01_Short_tarnova",     "Shimmer_02_Medium_tarnova",    "Shimmer_03_Huge_tarnova",
};

// A variable tarnova::factory_presets::<name> in the C++ ABI's mangling: a nested name, each
// part as its length and its text.
std::string mangledPresetVariable(const std::string& name)
{
    return "_ZN7tarnova15factory_presets" + std::to_string(name.size()) + name + "E";
}

// The table as the plug-in exports it: symbol and kind (D data, T code).
std::vector<Symbol> factoryPresetInterface()
{
    std::vector<Symbol> symbols;
    for (const char* name : resourceNames)
        symbols.push_back({ 'D', mangledPresetVariable(name) });
    symbols.push_back({ 'D', mangledPresetVariable("namedResourceList") });
    symbols.push_back({ 'D', mangledPresetVariable("originalFilenames") });
    // getNamedResource(const char*, int&) and getNamedResourceOriginalFilename(const char*).
    symbols.push_back({ 'T', "_ZN7tarnova15factory_presets16getNamedResourceEPKcRi" });
    symbols.push_back({ 'T', "_ZN7tarnova15factory_presets32getNamedResourceOriginalFilenameEPKc" });
    return symbols;
}

// The defined symbols of the binary's dynamic symbol table, from `nm -D --defined-only`.
std::vector<Symbol> exportedSymbols(const juce::File& binary, bool& nmSucceeded)
{
    const std::string command = "nm -D --defined-only '" + binary.getFullPathName().toStdString() + "'";
    std::vector<Symbol> symbols;
    const test_support::ShellOutput nm = test_support::runShellCommand(command);
    nmSucceeded = nm.exitCode == 0;
    const juce::String output(nm.out);

    juce::StringArray lines;
    lines.addLines(output);
    for (const auto& line : lines) {
        // "<address> <type> <name>[@version]"
        juce::StringArray fields;
        fields.addTokens(line, " ", "");
        fields.removeEmptyStrings();
        if (fields.size() != 3 || fields[1].length() != 1)
            continue;
        symbols.push_back({ static_cast<char>(fields[1][0]), fields[2].upToFirstOccurrenceOf("@", false, false).toStdString() });
    }
    return symbols;
}

std::string readable(const std::string& name)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string text = status == 0 && demangled != nullptr ? std::string(demangled) + " (" + name + ")" : name;
    std::free(demangled);
    return text;
}

// A copy of a template of the C++ standard library that the compiler instantiated for the
// wrapper code (vector growth and the like): weak, in namespace std, emitted into every binary
// that uses it and identical in meaning wherever it binds.
bool isStandardLibraryInstance(const Symbol& symbol)
{
    const bool vagueLinkage = symbol.type == 'W' || symbol.type == 'V' || symbol.type == 'u';
    const juce::String name(symbol.name);
    const bool inStd = name.startsWith("_ZNSt") || name.startsWith("_ZNKSt") || name.startsWith("_ZSt")
                    || name.startsWith("_ZTVNSt") || name.startsWith("_ZTINSt") || name.startsWith("_ZTSNSt")
                    || name.startsWith("_ZTVSt") || name.startsWith("_ZTISt") || name.startsWith("_ZTSSt");
    return vagueLinkage && inStd;
}

class PluginBinaryExports : public testing::TestWithParam<Binary> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GetParam().file.existsAsFile()) << GetParam().file.getFullPathName();
        bool nmSucceeded = false;
        symbols = exportedSymbols(GetParam().file, nmSucceeded);
        ASSERT_TRUE(nmSucceeded) << "nm -D failed on " << GetParam().file.getFullPathName();
    }

    const Symbol* find(const std::string& name) const
    {
        for (const auto& symbol : symbols)
            if (symbol.name == name)
                return &symbol;
        return nullptr;
    }

    std::vector<Symbol> symbols;
};

TEST_P(PluginBinaryExports, ExportsTheFormatEntryPointsAndTheFactoryPresetTable)
{
    for (const char* entryPoint : GetParam().entryPoints) {
        const Symbol* symbol = find(entryPoint);
        ASSERT_NE(symbol, nullptr) << entryPoint;
        EXPECT_EQ(symbol->type, 'T') << entryPoint;
    }
    for (const auto& expected : factoryPresetInterface()) {
        const Symbol* symbol = find(expected.name);
        ASSERT_NE(symbol, nullptr) << readable(expected.name);
        EXPECT_EQ(symbol->type, expected.type) << readable(expected.name);
    }
}

TEST_P(PluginBinaryExports, ExportsNothingElseButStandardLibraryInstances)
{
    std::set<std::string> allowed(GetParam().entryPoints.begin(), GetParam().entryPoints.end());
    for (const auto& symbol : factoryPresetInterface())
        allowed.insert(symbol.name);

    size_t unexpected = 0;
    std::string listed;
    // AddressSanitizer gives every exported variable an exported indicator of its own, named
    // after it, to catch two definitions of one variable across binaries.
    const std::string odrIndicator = "__odr_asan.";
    for (const auto& symbol : symbols) {
        if (allowed.count(symbol.name) != 0 || isStandardLibraryInstance(symbol))
            continue;
        if (symbol.name.rfind(odrIndicator, 0) == 0 && allowed.count(symbol.name.substr(odrIndicator.size())) != 0)
            continue;
        if (++unexpected <= 20) // enough to see which library they come from
            listed += "\n  " + std::string(1, symbol.type) + " " + readable(symbol.name);
    }
    EXPECT_EQ(unexpected, 0u) << "unexpected exports, among them:" << listed;
}

TEST_P(PluginBinaryExports, KeepsTheBundledLv2HostAndThePluginCodeInside)
{
    // Named outright, so that no widening of what may be exported lets these through.
    const char* const cPrefixes[] = { "lilv_", "serd_", "sord_", "sratom_", "zix_" };
    const char* const ownNames[] = { "createPluginFilter", "AudioPluginAudioProcessor", "mrw::", "morrowick::",
                                     "tarnova::factory_presets::detail::", "paths_sum", "host_tempo",
                                     "installFactoryPresets", "shimmer_path_process" };
    for (const auto& symbol : symbols) {
        const juce::String name(symbol.name);
        for (const char* prefix : cPrefixes)
            EXPECT_FALSE(name.startsWith(prefix)) << symbol.name;
        const std::string text = readable(symbol.name);
        for (const char* own : ownNames)
            EXPECT_EQ(text.find(own), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltBinaries, PluginBinaryExports, testing::ValuesIn(binaries), formatName);

} // namespace
