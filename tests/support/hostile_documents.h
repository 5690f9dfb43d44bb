#pragma once
// Documents that a hostile or careless sender could put into a project's state block, a preset
// file or a renderer's --state file, each aimed at one way a reader can fail: hang, read past its
// buffer, run out of stack, or take unbounded time or memory. Each would set `wet` to 0.75 if it
// were read, so a refused document shows as nothing changed.

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

namespace hostile_documents {

struct Document {
    const char* what;
    std::string text;
    bool wellFormed; // a well-formed document is read and applied; every other one is refused
};

inline const std::string wetChild = "<PARAMETER id=\"wet\" value=\"0.75\"/>";

inline std::string repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

inline std::string nestedDocument(int levels)
{
    return "<STATE>" + wetChild + repeated("<a>", levels - 1) + repeated("</a>", levels - 1) + "</STATE>";
}

// A well-formed document of exactly `bytes` bytes, padded with a comment.
inline std::string documentOfSize(size_t bytes)
{
    const std::string head = "<STATE>" + wetChild + "<!--";
    const std::string tail = "--></STATE>";
    return head + std::string(bytes - head.size() - tail.size(), ' ') + tail;
}

inline std::vector<Document> all()
{
    // The framework's own parser loops for ever on the first, reads past its buffer on the
    // second and third, and overflows its stack on the fourth.
    std::vector<Document> documents = {
        { "a processing instruction followed by text inside an element",
          "<STATE>" + wetChild + "<?x?>y</STATE>", true },
        { "a character reference cut off by the end of the text", "<STATE>" + wetChild + "<X a=\"&#x", false },
        { "a lead byte of UTF-8 cut off by the end of the text", "<STATE>" + wetChild + "<X a=\"\xC3", false },
        { "fifty thousand nested elements", nestedDocument(50000), false },
        { "65 nested elements, one level too many", nestedDocument(65), false },
        { "bytes that are not UTF-8 in a well-formed document",
          "<STATE>" + wetChild + "<X a=\"\xFF\xFE\"/></STATE>", false },
        { "a well-formed document one byte over 1 MiB", documentOfSize(1024 * 1024 + 1), false },
        { "an entity declared to expand a billion times",
          "<!DOCTYPE STATE [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
          "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
          "<STATE>" + wetChild + "<X a=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></STATE>", false },
        { "no text at all", "", false },
    };

    // Binary junk: the same four kilobytes on every run.
    std::mt19937 random(0x5eed);
    std::string junk(4096, '\0');
    for (auto& byte : junk)
        byte = static_cast<char>(random() & 0xff);
    documents.push_back({ "four kilobytes of binary junk", junk, false });
    return documents;
}

// Writes the document as a file's whole content; an empty document makes an empty file (the
// framework's replaceWithData would delete the file instead).
inline bool writeFile(const juce::File& file, const Document& document)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && out.write(document.text.data(), document.text.size()) && (out.flush(), out.getStatus().wasOk());
}

} // namespace hostile_documents
