#include "mrw/XmlReading.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mrw {

namespace {

// "VC2!" read as a little-endian word: the framework's mark of an XML-to-binary block.
constexpr uint32_t binaryBlockMagic = 0x21324356u;
// Magic and length word come before the text.
constexpr size_t binaryBlockHeaderBytes = 8;

juce::String sizeLimitText()
{
    return juce::String(static_cast<int>(maximumXmlDocumentBytes / (1024 * 1024))) + " MiB";
}

juce::String tooLarge()
{
    return "is larger than " + sizeLimitText();
}

// Builds the framework's element tree from expat's events the way the framework's own parser
// shapes it: attributes in document order; runs of character data that hold more than white
// space become text elements, comments and processing instructions inside them left out; each
// CDATA section becomes a text element of its own.
class TreeBuilder {
public:
    explicit TreeBuilder(XML_Parser p) : parser(p) {}

    XmlReading finish(bool parsed)
    {
        XmlReading result;
        if (refusal.isNotEmpty()) {
            result.refusal = refusal;
        } else if (!parsed) {
            result.refusal = "is not an XML document (line "
                             + juce::String(static_cast<juce::int64>(XML_GetCurrentLineNumber(parser))) + ": "
                             + juce::String(XML_ErrorString(XML_GetErrorCode(parser))) + ")";
        } else if (root == nullptr) {
            result.refusal = "is not an XML document";
        } else {
            result.element = std::move(root);
        }
        return result;
    }

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*>(self)->start(name, attributes);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->end(); }
    static void XMLCALL onText(void* self, const XML_Char* text, int length)
    {
        static_cast<TreeBuilder*>(self)->text.append(text, static_cast<size_t>(length));
    }
    static void XMLCALL onCdataStart(void* self) { static_cast<TreeBuilder*>(self)->flushText(); }
    static void XMLCALL onCdataEnd(void* self) { static_cast<TreeBuilder*>(self)->addText(true); }
    static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*>(self)->refuse("holds a document type declaration");
    }

private:
    // An element whose children are gathered first and attached when it closes: the framework
    // appends a child by walking the children it already has, but prepends in one step.
    struct Open {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    void refuse(const juce::String& why)
    {
        if (refusal.isEmpty())
            refusal = why;
        XML_StopParser(parser, XML_FALSE);
    }

    // The framework's own names: anything else would trip its checks when the tree is built.
    static bool isName(const juce::String& name) { return juce::XmlElement::isValidXmlName(name); }

    void start(const XML_Char* name, const XML_Char** attributes)
    {
        if (refusal.isNotEmpty())
            return;
        flushText();
        if (static_cast<int>(open.size()) >= maximumXmlNestingDepth) {
            refuse("nests elements more than " + juce::String(maximumXmlNestingDepth) + " levels deep");
            return;
        }
        const auto tag = juce::String::fromUTF8(name);
        if (!isName(tag)) {
            refuse("has an element name the reader does not take");
            return;
        }
        Open element { std::make_unique<juce::XmlElement>(tag), {} };
        int count = 0;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            if (++count > maximumXmlAttributesPerElement) {
                refuse("has an element with more than " + juce::String(maximumXmlAttributesPerElement)
                       + " attributes");
                return;
            }
            const auto attributeName = juce::String::fromUTF8(a[0]);
            if (!isName(attributeName)) {
                refuse("has an attribute name the reader does not take");
                return;
            }
            element.element->setAttribute(juce::Identifier(attributeName), juce::String::fromUTF8(a[1]));
        }
        open.push_back(std::move(element));
    }

    void end()
    {
        if (refusal.isNotEmpty() || open.empty())
            return;
        flushText();
        Open closed = std::move(open.back());
        open.pop_back();
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement(child->release());
        if (open.empty())
            root = std::move(closed.element);
        else
            open.back().children.push_back(std::move(closed.element));
    }

    // Character data outside a CDATA section counts only when it holds more than white space.
    void flushText() { addText(false); }

    void addText(bool evenIfBlank)
    {
        if (!open.empty() && (evenIfBlank || !text.empty())) {
            const auto content = juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
            if (evenIfBlank || content.containsNonWhitespaceChars())
                open.back().children.emplace_back(juce::XmlElement::createTextElement(content));
        }
        text.clear();
    }

    XML_Parser parser;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::string text;
    juce::String refusal;
};

} // namespace

bool isValidUtf8(const unsigned char* bytes, size_t size)
{
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t minimum = 0;
        uint32_t code = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            minimum = 0x80;
            code = lead & 0x1fu;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            minimum = 0x800;
            code = lead & 0x0fu;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            minimum = 0x10000;
            code = lead & 0x07u;
        } else {
            return false; // a continuation byte, an overlong two-byte lead or beyond U+10FFFF
        }
        if (size - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

XmlReading readXml(const void* text, size_t size)
{
    auto bytes = static_cast<const unsigned char*>(text);
    if (size > maximumXmlDocumentBytes)
        return { nullptr, tooLarge() };
    if (bytes == nullptr)
        size = 0;
    if (!isValidUtf8(bytes, size))
        return { nullptr, "is not valid UTF-8 text" };

    // The framework's reader passed over a byte-order mark and blanks before the declaration;
    // expat allows neither, and neither changes what the document says.
    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf) {
        bytes += 3;
        size -= 3;
    }
    while (size > 0 && (*bytes == ' ' || *bytes == '\t' || *bytes == '\r' || *bytes == '\n')) {
        ++bytes;
        --size;
    }
    if (size == 0)
        return { nullptr, "is empty" };

    // The encoding given here overrides any declaration in the document.
    const XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr)
        return { nullptr, "cannot be read: out of memory" };
    TreeBuilder builder(parser);
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(parser, TreeBuilder::onStart, TreeBuilder::onEnd);
    XML_SetCharacterDataHandler(parser, TreeBuilder::onText);
    XML_SetCdataSectionHandler(parser, TreeBuilder::onCdataStart, TreeBuilder::onCdataEnd);
    XML_SetStartDoctypeDeclHandler(parser, TreeBuilder::onDoctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    const bool parsed = XML_Parse(parser, reinterpret_cast<const char*>(bytes), static_cast<int>(size), XML_TRUE)
                        == XML_STATUS_OK;
    XmlReading result = builder.finish(parsed);
    XML_ParserFree(parser);
    return result;
}

XmlReading readXmlFile(const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return { nullptr, "does not exist" };
    // Not blocking: opening a pipe for reading would otherwise wait for a writer.
    const int fd = open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return { nullptr, errno == ENOENT ? "does not exist" : "cannot be read" };

    XmlReading result;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        result.refusal = "cannot be read";
    } else if (S_ISDIR(status.st_mode)) {
        result.refusal = "is a folder";
    } else if (!S_ISREG(status.st_mode)) {
        result.refusal = "is not a regular file";
    } else if (static_cast<uint64_t>(status.st_size) > maximumXmlDocumentBytes) {
        result.refusal = tooLarge();
    } else {
        // Room for one byte more than the file held when it was looked at, so that a file that
        // has grown since is noticed; it may grow up to one byte over the limit.
        std::vector<char> text(static_cast<size_t>(status.st_size) + 1);
        size_t got = 0;
        bool failed = false;
        for (;;) {
            if (got == text.size()) {
                if (text.size() > maximumXmlDocumentBytes)
                    break;
                text.resize(std::min(text.size() * 2, maximumXmlDocumentBytes + 1));
            }
            const ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        result = failed ? XmlReading { nullptr, "cannot be read" } : readXml(text.data(), got);
    }
    close(fd);
    return result;
}

XmlReading readXmlFromBinaryBlock(const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || sizeInBytes <= static_cast<int>(binaryBlockHeaderBytes))
        return { nullptr, "is too short" };
    const auto word = [bytes](size_t at) {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8
             | static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    if (word(0) != binaryBlockMagic)
        return { nullptr, "does not start with the magic number" };
    const auto length = static_cast<int32_t>(word(4));
    if (length <= 0)
        return { nullptr, "is empty" };

    const size_t available = static_cast<size_t>(sizeInBytes) - binaryBlockHeaderBytes;
    // Anything beyond the size limit is refused anyway: no need to look further for the end.
    size_t textBytes = std::min({ static_cast<size_t>(length), available, maximumXmlDocumentBytes + 1 });
    const auto* text = bytes + binaryBlockHeaderBytes;
    if (const void* zero = std::memchr(text, 0, textBytes))
        textBytes = static_cast<size_t>(static_cast<const unsigned char*>(zero) - text);
    return readXml(text, textBytes);
}

} // namespace mrw
