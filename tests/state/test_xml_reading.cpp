// The reader of documents from outside: every document the plug-in writes or ships reads into
// the same tree as the framework's own parser makes of it; each limit holds at its edge; files
// that are not regular files are refused without being read.

#include "PluginProcessor.h"
#include "hostile_documents.h"
#include "mrw/XmlReading.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

#include <sys/stat.h>

namespace {

// Held at namespace scope so that the call runs during static initialisation, before any test, and
// every test in this program runs under the same temporary home.
const testing::Environment* const temporaryHome = test_support::useTemporaryHomeForTheWholeProgram();

mrw::XmlReading read(const std::string& text)
{
    // Passes the bytes and their count, so bytes such as the byte-order mark reach the reader
    // exactly as the test wrote them.
    return mrw::readXml(text.data(), text.size());
}

// What the framework's parser makes of a text; the reference for valid documents.
std::unique_ptr<juce::XmlElement> frameworkTree(const std::string& text)
{
    // The length is given explicitly, so the framework decodes exactly the test's bytes; the
    // reference trees that valid cases are compared against come from here.
    return juce::parseXML(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

TEST(XmlReading, DocumentsThePlugInWritesOrShipsReadAsTheFrameworkReadsThem)
{
    struct Case {
        juce::String what;
        std::string text;
    };
    std::vector<Case> cases;

    // TARNOVA_SOURCE_DIR points at the source tree, so the shipped presets are read from where
    // they are kept; the search is not recursive and takes only files ending in .tarnova.
    const juce::File presets(juce::String(TARNOVA_SOURCE_DIR) + "/presets");
    for (const auto& file : presets.findChildFiles(juce::File::findFiles, false, "*.tarnova")) {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(file.loadFileAsData(bytes));
        cases.push_back({ file.getFileName(), bytes.toString().toStdString() });
    }
    // Fixes the shipped set at fifteen presets: adding or removing one must change this count, or
    // the loop below would quietly cover a different set.
    ASSERT_EQ(cases.size(), 15u);

    // The processor's own documents: a fresh one and one of random values, as the host block
    // holds them (one line) and as a preset saved from the editor holds them (indented, CR LF).
    AudioPluginAudioProcessor processor;
    const auto oneLine = juce::XmlElement::TextFormat().singleLine();
    auto savedPreset = juce::XmlElement::TextFormat();
    savedPreset.newLineChars = "\r\n";
    // Taken before any parameter moves, so this case holds every parameter at its default.
    cases.push_back({ "a fresh instance's block text", processor.getStateXml()->toString(oneLine).toStdString() });
    // A fixed seed gives the same random values on every run, so a mismatch found here can be
    // reproduced.
    std::mt19937 random(7);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
    cases.push_back({ "random values, block text", processor.getStateXml()->toString(oneLine).toStdString() });
    cases.push_back({ "random values, saved preset", processor.getStateXml()->toString(savedPreset).toStdString() });

    // Forms a hand-edited file may take.
    cases.push_back({ "comments, single quotes, blanks around attributes",
                      "<!-- mine -->\n<STATE plugin_semver='1.1.0' >\n  <!-- wet -->\n  <PARAMETER id = 'wet' value='0.25' />\n</STATE>\n" });
    cases.push_back({ "entities and character references",
                      "<STATE a=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x263A;\"><PARAMETER id=\"wet\" value=\"&#48;.5\"/></STATE>" });
    cases.push_back({ "text, CDATA and a comment inside text",
                      "<STATE>some <!-- c -->text<PARAMETER id=\"wet\"/>  <![CDATA[ <raw> ]]>\n tail &amp; more </STATE>" });
    cases.push_back({ "non-ASCII values", "<STATE name=\"naïve ☺ 𝄞\"><PARAMETER id=\"wet\" value=\"0.5\"/></STATE>" });
    cases.push_back({ "blank lines before the declaration", "\n\n  <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<STATE/>" });
    cases.push_back({ "a declaration naming another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><STATE a=\"é\"/>" });

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        // Each case is read by both parsers from the same bytes; a refusal from the plug-in's
        // reader is printed before the comparison runs.
        const auto reading = read(c.text);
        const auto reference = frameworkTree(c.text);
        ASSERT_NE(reading.element, nullptr) << reading.refusal;
        ASSERT_NE(reference, nullptr);
        // Passing false makes attribute order count as well, so the reader must keep attributes in
        // the order the framework's parser keeps them.
        EXPECT_TRUE(reading.element->isEquivalentTo(reference.get(), false))
            << reading.element->toString().toStdString() << "\nversus\n" << reference->toString().toStdString();
    }

    // A byte-order mark, which the framework's file loading removes before its parser runs.
    const std::string withMark = "\xEF\xBB\xBF<STATE><PARAMETER id=\"wet\" value=\"0.5\"/></STATE>";
    const auto marked = read(withMark);
    ASSERT_NE(marked.element, nullptr);
    // substr(3) drops the three mark bytes, so the reference is what the framework parses once its
    // file loading has removed the mark.
    EXPECT_TRUE(marked.element->isEquivalentTo(frameworkTree(withMark.substr(3)).get(), false));
}

TEST(XmlReading, EachLimitHoldsAtItsEdge)
{
    // For example, nested(2) gives "<a><a></a></a>": levels opening tags, then as many closing
    // ones.
    const auto nested = [](int levels) {
        return hostile_documents::repeated("<a>", levels) + hostile_documents::repeated("</a>", levels);
    };
    // Names run n0, n1 and so on, all distinct and with empty values, so only the attribute count
    // can trip a limit.
    const auto attributes = [](int count) {
        std::string text = "<a";
        for (int i = 0; i < count; ++i)
            text += " n" + std::to_string(i) + "=\"\"";
        return text + "/>";
    };
    const struct {
        const char* what;
        std::string text;
        const char* refusal; // nullptr: read
    } cases[] = {
        { "exactly 1 MiB", hostile_documents::documentOfSize(mrw::maximumXmlDocumentBytes), nullptr },
        { "1 MiB and a byte", hostile_documents::documentOfSize(mrw::maximumXmlDocumentBytes + 1), "is larger than 1 MiB" },
        { "64 levels", nested(64), nullptr },
        { "65 levels", nested(65), "nests elements more than 64 levels deep" },
        { "256 attributes", attributes(256), nullptr },
        { "257 attributes", attributes(257), "has an element with more than 256 attributes" },
        { "empty", "", "is empty" },
        { "blanks only", " \r\n\t", "is empty" },
        { "a document type", "<!DOCTYPE a><a/>", "holds a document type declaration" },
        { "not UTF-8", "<a b=\"\xE9\"/>", "is not valid UTF-8 text" },
        { "not XML", "not a document", "is not an XML document (line 1: syntax error)" },
        { "an unclosed element", "<a>\n<b/>", "is not an XML document (line 2: no element found)" },
        { "text after the root element", "<a/>junk", "is not an XML document (line 1: junk after document element)" },
    };
    // Refusals are compared as exact strings, so rewording a message in the reader means changing
    // the text here too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reading = read(c.text);
        if (c.refusal == nullptr) {
            EXPECT_NE(reading.element, nullptr) << reading.refusal;
        } else {
            // A refused document must yield no element at all, not a partial tree.
            EXPECT_EQ(reading.element, nullptr);
            EXPECT_EQ(reading.refusal, c.refusal);
        }
    }
}

TEST(XmlReading, Utf8IsCheckedByTheStandardsRules)
{
    const struct {
        const char* what;
        std::string bytes;
        bool valid;
    } cases[] = {
        { "ASCII", "plain", true },
        { "two bytes, U+00E9", "\xC3\xA9", true },
        { "three bytes, U+263A", "\xE2\x98\xBA", true },
        { "four bytes, U+1D11E", "\xF0\x9D\x84\x9E", true },
        { "the last code point, U+10FFFF", "\xF4\x8F\xBF\xBF", true },
        { "a continuation byte alone", "\x80", false },
        { "an overlong '/' in two bytes", "\xC0\xAF", false },
        { "an overlong '/' in three bytes", "\xE0\x80\xAF", false },
        { "an overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false },
        { "a surrogate, U+D800", "\xED\xA0\x80", false },
        { "beyond U+10FFFF", "\xF4\x90\x80\x80", false },
        { "a lead byte that never starts anything", "\xF8\x88\x80\x80\x80", false },
        { "a sequence cut off by the end", "ok\xE2\x98", false },
        { "a sequence broken by ASCII", "\xE2\x98z", false },
    };
    // The checker takes unsigned bytes, so the bytes of each string are reinterpreted rather than
    // converted.
    for (const auto& c : cases)
        EXPECT_EQ(mrw::isValidUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.valid)
            << c.what;
}

TEST(XmlReading, FilesThatAreNotRegularFilesAreRefusedUnread)
{
    // A folder of its own keeps this test's pipe and files apart from other runs and tests.
    const auto folder = test_support::makeUniqueTemporaryFolder("tarnova-xml-files");
    const auto fifo = folder.getChildFile("pipe.tarnova");
    // A reader that opened this pipe would wait for a writer that never comes; the file reader is
    // expected to refuse it from its type alone.
    ASSERT_EQ(mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto big = folder.getChildFile("big.tarnova");
    ASSERT_TRUE(big.create());
    // A sparse file: its size is what counts, before a byte of it is read.
    ASSERT_EQ(truncate(big.getFullPathName().toRawUTF8(), static_cast<off_t>(mrw::maximumXmlDocumentBytes + 1)), 0);
    const auto good = folder.getChildFile("good.tarnova");
    // The one file that must read, so a reader that refused every file would still fail this test.
    ASSERT_TRUE(good.replaceWithText("<STATE><PARAMETER id=\"wet\" value=\"0.5\"/></STATE>"));

    const struct {
        juce::File file;
        // A null refusal marks a file that must read; any other value is the exact refusal text
        // expected.
        const char* refusal; // nullptr: read
    } cases[] = {
        { good, nullptr },
        { fifo, "is not a regular file" },
        { juce::File("/dev/zero"), "is not a regular file" },
        { folder, "is a folder" },
        { folder.getChildFile("missing.tarnova"), "does not exist" },
        { juce::File(), "does not exist" },
        { big, "is larger than 1 MiB" },
    };
    {
        // The watchdog lives only for the loop's block, so it covers the reads of the pipe and of
        // /dev/zero, the reads that could hang or never end.
        const test_support::Watchdog watchdog("reading files that are not regular files");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file.getFullPathName().toStdString());
            // Each file goes through the file entry point, not readXml, because the checks on file
            // type and size happen before any byte is read.
            const auto reading = mrw::readXmlFile(c.file);
            if (c.refusal == nullptr) {
                EXPECT_NE(reading.element, nullptr) << reading.refusal;
            } else {
                EXPECT_EQ(reading.element, nullptr);
                EXPECT_EQ(reading.refusal, c.refusal);
            }
        }
    }
    // Removes the pipe and the sparse file along with the folder.
    folder.deleteRecursively();
}

} // namespace
