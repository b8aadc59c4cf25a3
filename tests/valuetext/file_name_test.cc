#include "valuetext/file_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/faulty_files.h"

namespace defmorph::valuetext {
namespace {

// Each constant is the failure's text() behind the prefix that outcome() adds, so a change of
// wording there must be made here too.
const std::string BadName = "fails: Bad file name";
const std::string EmptyName = "fails: Bad file name or number";
const std::string NoDrive = "fails: Device unavailable";
const std::string NoPath = "fails: Path not found";
const std::string Access = "fails: Path/File access error";

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Runs one lookup and gives its result, or its failure as text.
template <typename Lookup>
std::string outcome(Lookup lookup) {
  // Only RunFailure becomes text. Another exception passes through and fails the test, so it
  // cannot be mistaken for an expected refusal.
  try {
    return lookup();
  } catch (const failure::RunFailure& failure) {
    return "fails: " + std::string(failure.text());
  }
}

// A shaped name written out with "/" between its parts, followed by the
// upper-cased form when that differs: "../SITECONF.IG from ../SITECONFIG".
std::string written(const ShapedName& name, bool upperCased) {
  std::string text = name.absolute ? "/" : "";
  for (int i = 0; i < name.levelsUp; ++i)
    text += (i + 1 < name.levelsUp || !name.parts.empty()) ? "../" : "..";
  for (std::size_t i = 0; i < name.parts.size(); ++i) {
    if (i > 0) text += '/';
    text += upperCased ? name.parts[i].upperCased : name.parts[i].shaped;
  }
  return text;
}

std::string shaped(std::string_view name) {
  return outcome([&] {
    const ShapedName result = shapeName(name);
    const std::string shapedForm = written(result, false);
    const std::string upperForm = written(result, true);
    return upperForm == shapedForm ? shapedForm : shapedForm + " from " + upperForm;
  });
}

struct Case {
  std::string name;
  std::string expected;
};

void expectShaped(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(shaped(c.name), c.expected) << "name: " << c.name;
}

// The drive is judged before the rest of the name: "d:a*b" reports the drive, not the star. A ".."
// first cancels the part before it and only then counts as a level up, so "a/../../x" becomes
// "../X". An absolute name has nothing to climb to and is refused.
TEST(FileNameShape, DrivesSeparatorsAndDirectoryParts) {
  expectShaped({
      {"conf.def", "CONF.DEF"},
      {"abyz.def", "ABYZ.DEF"},  // both ends of the alphabet
      {"c:\\cfg\\..\\a.def", "/A.DEF"},
      {"C:NAME.DEF", "NAME.DEF"},
      {"\\dir/sub\\x.def", "/DIR/SUB/X.DEF"},
      {"./a/./b", "A/B"},
      {"a\\\\b\\", "A/B"},
      {"\\", "/"},
      {"c:", ""},
      {"..\\..\\x", "../../X"},
      {"a/../../x", "../X"},
      {"a/b/../../..", ".."},
      {"", EmptyName},
      {"d:x", NoDrive},
      {"Z:\\x.def", NoDrive},
      {"a:", NoDrive},
      {"d:a*b", NoDrive},
      {"\\..\\x", BadName},
      {"c:/a/../../x", BadName},
  });
}

TEST(FileNameShape, EightThreeParts) {
  expectShaped({
      {"abcdefgh", "ABCDEFGH"},
      {"siteconfig", "SITECONF.IG from SITECONFIG"},
      {"abcdefghijklmn", "ABCDEFGH.IJK from ABCDEFGHIJKLMN"},
      {"a.json", "A.JSO from A.JSON"},
      {"conf.", "CONF from CONF."},
      {".config", ".CON from .CONFIG"},
      {"documents/x", "DOCUMENT.S/X from DOCUMENTS/X"},
      // Blanks are ordinary bytes: the extension is "DEF EXTRA", cut to three.
      {"CONF.DEF EXTRA", "CONF.DEF from CONF.DEF EXTRA"},
      {"conf ", "CONF "},
      {"a.b.c", BadName},
      {"...", BadName},
      {"configuration.def", "CONFIGURATION.DEF"},  // a long base before a point stays whole
      {"configuration.json", "CONFIGURATION.JSO from CONFIGURATION.JSON"},
      {"x/a.b.c/../y", BadName},
  });
}

// A colon is accepted only after one leading letter. These names are malformed and give BadName,
// unlike a well-formed drive that the host lacks, which gives NoDrive.
TEST(FileNameShape, ColonsAndDeviceNames) {
  expectShaped({
      {"ab:c", BadName},
      {"c:a:b", BadName},
      {"1:x", BadName},
      {":x", BadName},
      {"kybd:", BadName},
      {"COM1:", BadName},
      {"lpt1:", BadName},
  });
}

TEST(FileNameShape, ForbiddenAndOrdinaryBytes) {
  std::string forbidden = "*?\"+,:;<=>[]|";
  for (int byte = 0x00; byte < 0x20; ++byte) forbidden += static_cast<char>(byte);
  for (char byte : forbidden)
    EXPECT_EQ(shaped(std::string("AB") + byte + "C"), BadName) << "byte " << int(byte);
  for (char byte : std::string("-_~!#$%&'(){}^@`\x7f\xe1 "))
    EXPECT_EQ(shaped(std::string("AB") + byte + "C"), std::string("AB") + byte + "C")
        << "byte " << int(byte);
}

// The limit counts "C:" and the shaped name as written, not the typed one.
TEST(FileNameShape, LengthLimit) {
  const std::string ok = "";
  std::vector<Case> cases = {
      {repeat("A\\", 63) + "A", ok},                // 2 + 127
      {repeat("A\\", 63) + "AB", BadName},          // 2 + 128
      {"\\" + repeat("A\\", 62) + "AB", ok},        // 2 + 127
      {"C:\\" + repeat("A\\", 63) + "A", BadName},  // 2 + 128
      {repeat("..\\", 42) + "A", ok},               // leading ".." count
      {repeat("..\\", 42) + "AB", BadName},
      {repeat("A\\", 61) + "A.JSON", ok},  // shaped A.JSO
      {repeat("LONGDIRECTORY\\..\\", 40) + "X", ok},
  };
  for (const Case& c : cases) {
    const std::string result = shaped(c.name);
    EXPECT_EQ(result.starts_with("fails: ") ? result : ok, c.expected) << "name: " << c.name;
  }
}

// The host's own files, except that no directory can be listed.
testsupport::FaultyFiles unlistable(int error) {
  // The error number is the caller's choice because the tests expect different failures from it:
  // EACCES gives an access error, EMFILE "Too many files".
  testsupport::FaultyFiles files;
  files.failAlways(testsupport::HostCall::ListDirectory, error);
  return files;
}

std::string currentDirectory() {
  char buffer[4096];
  // Empty when getcwd fails, for instance because the path does not fit the buffer.
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// A fresh directory under /tmp, made current for the test and removed after.
class FileNameHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Read before enter() changes the directory, since TearDown needs it to go back.
    saved_ = currentDirectory();
    // A writable array, because mkdtemp puts the chosen name in place of the X's.
    char pattern[] = "/tmp/defmorph-names-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    enter(root_);
  }
  void TearDown() override {
    // Leave the directory before removing it; otherwise later tests in this process would start in
    // a directory that no longer exists.
    EXPECT_EQ(::chdir(saved_.c_str()), 0);
    std::filesystem::remove_all(root_);
  }

  void enter(const std::string& directory) {
    ASSERT_EQ(::chdir(directory.c_str()), 0) << directory;
  }
  void makeDirectory(const std::string& path) {
    std::filesystem::create_directories(root_ + "/" + path);
  }
  void makeFile(const std::string& path) {
    makeDirectory(std::filesystem::path(path).parent_path().string());
    std::ofstream(root_ + "/" + path) << "1\r\n";
  }

  void expectSources(const std::vector<Case>& cases,
                     host::HostFiles& files = platform::hostFiles()) {
    for (const Case& c : cases)
      EXPECT_EQ(outcome([&] { return findSource(c.name, files, files); }), c.expected)
          << "name: " << c.name;
  }

  std::string saved_;
  std::string root_;
};

TEST_F(FileNameHost, SourcePartsMatchWithoutRegardToCase) {
  for (const char* file : {"xolt7pc.def", "Configs/site.def", "both/SITE.DEF", "both/site.def",
                           "mixed/site.DEF", "mixed/Site.Def", "Documents/notes.def"})
    makeFile(file);
  expectSources({
      {"xolt7pc.def", "xolt7pc.def"},
      {"XOLT7PC.DEF", "xolt7pc.def"},
      {"Xolt7Pc.Def", "xolt7pc.def"},
      {"configs/SITE.DEF", "Configs/site.def"},
      {"C:CONFIGS\\SITE.DEF", "Configs/site.def"},
      {"configs\\..\\.\\xolt7pc.def", "xolt7pc.def"},
      {"both\\site.def", "both/site.def"},  // the spelling typed wins
      {"BOTH\\SITE.DEF", "both/SITE.DEF"},
      {"both\\Site.Def", "both/SITE.DEF"},    // else the shaped form
      {"mixed\\site.def", "mixed/Site.Def"},  // else the first in byte order
      {"documents\\notes.def", "Documents/notes.def"},
      {"configs", "Configs"},  // a directory, refused by the open
      {"c:", "."},
  });
}

// A file is wanted for the last part and a directory for the others, even
// where an entry of the other kind comes first.
TEST_F(FileNameHost, SourcePartsOfTheWantedKind) {
  for (const char* file : {"xolt7pc.def", "Xolt7Pc.Def", "conf.def", "Conf.Def/x.def", "Sub/in.def",
                           "sub", "only/Dir.Def/x"})
    makeFile(file);
  expectSources({
      {"xolt7pc.def", "xolt7pc.def"},
      {"Xolt7Pc.Def", "Xolt7Pc.Def"},
      {"XOLT7PC.DEF", "Xolt7Pc.Def"},
      {"conf.def", "conf.def"},
      {"CONF.DEF", "conf.def"},
      {"Conf.Def", "conf.def"},
      {"conf.def\\x.def", "Conf.Def/x.def"},
      {"sub\\in.def", "Sub/in.def"},
      {"only\\dir.def", "only/Dir.Def"},  // no file: the directory, refused by the open
  });
}

// In "shaped" no entry has the typed name, so the search goes on to SITECONF.IG and finds
// siteconf.ig without regard to case.
TEST_F(FileNameHost, SourcePartsTypedBeforeShaped) {
  for (const char* file : {"siteconfig", "SITECONF.IG", "shaped/siteconf.ig", "typedir/siteconfig",
                           "typedir/SiteConf.Ig/in.def"})
    makeFile(file);
  expectSources({
      {"siteconfig", "siteconfig"},
      {"shaped\\siteconfig", "shaped/siteconf.ig"},
      // The typed form names a file, so the directory is found in the shaped one.
      {"typedir\\siteconfig\\in.def", "typedir/SiteConf.Ig/in.def"},
  });
}

// A missing last part is no failure: the name comes back in its shaped form, behind directories
// spelled as the host has them. A missing directory fails at once, and so does a file standing
// where a directory is needed.
TEST_F(FileNameHost, SourceMissingPartsAndRefusedNames) {
  makeFile("Configs/site.def");
  makeFile("afile");
  expectSources({
      {"missing.def", "MISSING.DEF"},
      {"configs\\siteconfiguration", "Configs/SITECONF.IGU"},
      {"nodir\\x.def", NoPath},
      {"afile\\x.def", NoPath},
      {"configs\\nodir\\x.def", NoPath},
      {"d:x.def", NoDrive},
      {"conf*.def", BadName},
  });
}

TEST_F(FileNameHost, SourceAbsoluteNames) {
  makeFile("Configs/site.def");
  // The same root with backslashes, to be typed after "C:".
  std::string dosRoot = root_;
  for (char& c : dosRoot)
    if (c == '/') c = '\\';
  expectSources({
      {root_ + "/configs/site.def", root_ + "/Configs/site.def"},
      {"C:" + dosRoot + "\\CONFIGS\\SITE.DEF", root_ + "/Configs/site.def"},
      {root_ + "/configs/gone.def", root_ + "/Configs/GONE.DEF"},
      {root_ + "/gone/site.def", NoPath},
      {"/", "/"},
  });
}

// Leading ".." may climb as far as the host's root above the current directory.
TEST_F(FileNameHost, SourceRelativeNamesAboveTheCurrentDirectory) {
  makeFile("xolt7pc.def");
  const std::string current = currentDirectory();
  // Each slash in an absolute path below the root stands for one level: "/tmp/abc" has two, so
  // "../.." reaches the root and a third ".." is refused. The path comes from getcwd rather than
  // root_, so it has symbolic links resolved.
  const int depth = static_cast<int>(std::count(current.begin(), current.end(), '/'));
  const std::string base = std::filesystem::path(current).filename().string();
  expectSources({
      {"..\\" + base + "\\XOLT7PC.DEF", "../" + base + "/xolt7pc.def"},
      {repeat("../", depth - 1) + "..", repeat("../", depth - 1) + ".."},
      {repeat("../", depth + 1) + "x", BadName},
  });
}

TEST_F(FileNameHost, SourceInADeepCurrentDirectory) {
  const std::string deep = repeat("a-directory-name-of-some-length/", 8);
  makeFile(deep + "xolt7pc.def");
  enter(root_ + "/" + deep);
  // 129 is the most that LengthLimit accepts. A current directory longer than that must not count
  // towards the length of the name typed.
  ASSERT_GT(currentDirectory().size(), 129u);
  expectSources({{"XOLT7PC.DEF", "xolt7pc.def"}});
}

TEST_F(FileNameHost, SourceWithoutACurrentDirectory) {
  makeDirectory("gone");
  enter(root_ + "/gone");
  // Removing the directory the process stands in leaves it without a path. Relative names then
  // fail as an unavailable drive, while an absolute name does not depend on it and still resolves.
  ASSERT_EQ(::rmdir((root_ + "/gone").c_str()), 0);
  expectSources({
      {"x.def", NoDrive},
      {root_ + "/", root_},
  });
}

// The direct forms need no listing; only a name that needs one meets the
// refusal. (The host itself lists a directory it may not read as empty.)
TEST_F(FileNameHost, SourceInAnUnlistableDirectory) {
  makeFile("EXACT.DEF");
  makeFile("lower.def");
  makeFile("Mixed/in.def");
  // EXACT.DEF is found through the shaped form and lower.def through the typed one. "LOWER.DEF"
  // matches neither directly, so it needs the listing and meets the error.
  testsupport::FaultyFiles refusing = unlistable(EACCES);
  expectSources(
      {
          {"exact.def", "EXACT.DEF"},
          {"lower.def", "lower.def"},
          {"LOWER.DEF", Access},
          {"Mixed\\in.def", "Mixed/in.def"},
          {"mixed\\in.def", Access},
      },
      refusing);
  testsupport::FaultyFiles exhausted = unlistable(EMFILE);
  expectSources({{"lower.def", "lower.def"}, {"LOWER.DEF", "fails: Too many files"}}, exhausted);
}

// The target's entry as the run finds it: "name" when none was there to be
// found, "name, found" when one was.
std::string target(host::HostFiles& files = platform::hostFiles()) {
  return outcome([&] {
    const host::TargetEntry entry = findTarget("xolt-pc.new", files, files);
    return entry.path + (entry.found ? ", found" : "");
  });
}

// Entries are seen as they are: a link is an entry wherever it leads, a
// directory never the target.
TEST_F(FileNameHost, TargetKeepsOneFileWhateverItsCase) {
  struct TargetCase {
    std::vector<std::string> files;
    std::vector<std::string> directories;
    std::vector<std::string> danglingLinks;
    std::string expected;
  };
  const TargetCase cases[] = {
      {{}, {}, {}, "XOLT-PC.NEW"},
      {{"xolt-pc.new"}, {}, {}, "xolt-pc.new, found"},
      {{"xolt-pc.new", "XOLT-PC.NEW"}, {}, {}, "XOLT-PC.NEW, found"},
      {{"xolt-pc.NEW", "Xolt-Pc.New"}, {}, {}, "Xolt-Pc.New, found"},
      {{"xolt-pc.new.bak", "xolt-pc.ne"}, {}, {}, "XOLT-PC.NEW"},
      {{"xolt-pc.new"}, {}, {"XOLT-PC.NEW"}, "XOLT-PC.NEW, found"},
      {{}, {}, {"xolt-pc.new"}, "xolt-pc.new, found"},
      {{"xolt-pc.new"}, {"Xolt-Pc.New"}, {}, "xolt-pc.new, found"},
      {{"xolt-pc.new"}, {"XOLT-PC.NEW"}, {}, "xolt-pc.new, found"},
      {{}, {"XOLT-PC.NEW", "xolt-pc.new"}, {}, "XOLT-PC.NEW"},
  };
  int number = 0;
  for (const TargetCase& c : cases) {
    const std::string directory = "target-" + std::to_string(++number);
    makeDirectory(directory);
    for (const std::string& entry : c.files) makeFile(directory + "/" + entry);
    for (const std::string& entry : c.directories) makeDirectory(directory + "/" + entry);
    for (const std::string& entry : c.danglingLinks)
      ASSERT_EQ(::symlink("../out/NEW", (root_ + "/" + directory + "/" + entry).c_str()), 0);
    enter(root_ + "/" + directory);
    EXPECT_EQ(target(), c.expected) << directory;
    enter(root_);
  }
}

// The exact name needs no listing; only a search for another spelling
// meets the refusal.
TEST_F(FileNameHost, TargetInAnUnlistableDirectory) {
  testsupport::FaultyFiles refusing = unlistable(EACCES);
  EXPECT_EQ(target(refusing), Access);
  testsupport::FaultyFiles exhausted = unlistable(EMFILE);
  EXPECT_EQ(target(exhausted), "fails: Too many files");
  makeFile("XOLT-PC.NEW");
  EXPECT_EQ(target(exhausted), "XOLT-PC.NEW, found");
}

}  // namespace
}  // namespace defmorph::valuetext
