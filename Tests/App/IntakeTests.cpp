// Bookmarks that come in from outside: the "kesto:" scheme, the add-text door and the
// processing routine with its duplicate rules, target folders and notifications.
#include "AppFixture.h"
#include "Synchronize/TestAlertResponder.h"

#include "App/PreferencesController.h"

#include "App/PaneControllers.h"
#include "App/BookmarkIntake.h"
#include "Synchronize/SharedFolderArchive.h"
#include "Harness/StoreOnDisk.h"

#include "Model/StoredText.h"
#include "Model/ViewUpdater.h"
#include "Platform/Store/Context.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UndoManager.h"

#include <filesystem>

#include <algorithm>
#include <optional>
#include <vector>

namespace kesto::test {
namespace {

using intake::textFromSchemeURL;

TEST(SchemeText, DecodesAWholeEncodedAddress) {
  EXPECT_EQ(textFromSchemeURL("kesto:https%3A%2F%2Fexample.org%2Fa%20b").value_or("?"), "https://example.org/a b");
}

TEST(SchemeText, RemovesThePrefixAtEachLineStartOnly) {
  EXPECT_EQ(textFromSchemeURL("kesto:http://a.example/\nkesto:http://b.example/").value_or("?"),
            "http://a.example/\nhttp://b.example/");
  // Inside an address the text is part of it (a search for "kesto:" must survive).
  EXPECT_EQ(textFromSchemeURL("kesto:https://s.example/?q=kesto:app").value_or("?"), "https://s.example/?q=kesto:app");
  // Encoded line feeds split lines too, and their prefixes go as well.
  EXPECT_EQ(textFromSchemeURL("kesto:http://a.example/%0Akesto:http://b.example/").value_or("?"),
            "http://a.example/\nhttp://b.example/");
}

TEST(SchemeText, IgnoresForeignTextAndTheMenuBarPayload) {
  EXPECT_FALSE(textFromSchemeURL("http://example.org/"));
  EXPECT_FALSE(textFromSchemeURL("Kesto:http://example.org/"));
  EXPECT_FALSE(textFromSchemeURL("kesto:http://kesto_menubar"));
  EXPECT_FALSE(textFromSchemeURL("kesto:http%3A%2F%2Fkesto_menubar"));
}

TEST(SchemeText, KeepsEscapesThatDoNotDecode) {
  EXPECT_EQ(textFromSchemeURL("kesto:http://example.org/%FF").value_or("?"), "http://example.org/%FF");
}

// Written out, an address keeps the escapes whose removal would change it; escaped as a whole
// (its colon too), it is decoded once and then keeps them.
TEST(SchemeText, EscapesThatChangeTheAddressStay) {
  for (const char* kept : {"%26", "%2F", "%23", "%3F", "%3D", "%2B", "%3B", "%3A", "%40", "%25", "%2520"})
    EXPECT_EQ(textFromSchemeURL(std::string("kesto:https://x.example/a") + kept + "b").value_or("?"),
              std::string("https://x.example/a") + kept + "b")
        << kept;
  EXPECT_EQ(textFromSchemeURL("kesto:https://x.example/caf%C3%A9%20au%20lait?q=%7E").value_or("?"),
            "https://x.example/caf\xC3\xA9 au lait?q=~");
  EXPECT_EQ(textFromSchemeURL("kesto:HTTPS%3a%2F%2Fx.example%2F%3Fq%3Da%2526b%26c%3Dd%2520e").value_or("?"),
            "HTTPS://x.example/?q=a%26b&c=d e");
  EXPECT_EQ(
      textFromSchemeURL("kesto:https%3A%2F%2Fa.example%2F%0Ahttps://b.example/%2F%0D%0Ahttp://c.example/").value_or("?"),
      "https://a.example/\nhttps://b.example/%2F\nhttp://c.example/");
}

TEST(SchemeText, LinesAndAddressTest) {
  EXPECT_EQ(intake::splitLines("a\n\nb").size(), 3u);
  EXPECT_TRUE(intake::isAddressLine("https://x"));
  EXPECT_TRUE(intake::isAddressLine("HTTP://x"));
  EXPECT_FALSE(intake::isAddressLine(" http://x"));
  EXPECT_EQ(intake::splitLines("http://a\r\nb\r"), (std::vector<std::string>{"http://a", "b"}));
  EXPECT_EQ(intake::splitLines("a\r\r\n")[0], "a\r");
}

TEST(SchemeText, OnlyHttpAndHttpsURLsWithAHostAreAddresses) {
  using intake::addressFromLine;
  for (const char* line :
       {"httpjavascript:alert(1)", "https:alert(1)", "http:///path", "https//example.org/", "httpfile:///etc/passwd"})
    EXPECT_FALSE(addressFromLine(line)) << line;
  EXPECT_EQ(addressFromLine("https://example.org/a?b=c#d").value_or("?"), "https://example.org/a?b=c#d");
  // A decoded payload keeps its spaces and non-ASCII text; they are still addresses.
  EXPECT_EQ(addressFromLine("https://example.org/a b").value_or("?"), "https://example.org/a b");
  EXPECT_EQ(addressFromLine("https://example.org/caf\xC3\xA9").value_or("?"), "https://example.org/caf\xC3\xA9");
  // Bidirectional controls would show another address than the one stored: they are dropped.
  EXPECT_EQ(addressFromLine("https://exa\xE2\x80\xAEmple.org/gpj.exe").value_or("?"), "https://example.org/gpj.exe");
  EXPECT_FALSE(addressFromLine("\xE2\x80\x8Fhttps://example.org/"));
  EXPECT_EQ(addressFromLine("https://example.org/\xE2\x81\xA6x\xE2\x81\xA9\xD8\x9C").value_or("?"), "https://example.org/x");
  // Line and paragraph separators and C1 controls are invisible too; their escaped forms refuse.
  EXPECT_EQ(addressFromLine("https://example.org/\xE2\x80\xA8x\xC2\x85").value_or("?"), "https://example.org/x");
  EXPECT_FALSE(addressFromLine("https://example.org/%E2%80%A9"));
  EXPECT_FALSE(addressFromLine("https://example.org/%7F"));
}

// Schemes ignore case; the address is kept with its scheme in lower case, so it matches what is
// stored. Other letters are left as they came.
TEST(SchemeText, SchemesIgnoreCase) {
  using intake::addressFromLine;
  EXPECT_EQ(addressFromLine("HTTP://Example.org/A").value_or("?"), "http://Example.org/A");
  EXPECT_EQ(addressFromLine("Https://example.org/").value_or("?"), "https://example.org/");
  EXPECT_EQ(addressFromLine(textFromSchemeURL("kesto:HTTPS://example.org/").value_or("?")).value_or("?"),
            "https://example.org/");
  EXPECT_FALSE(addressFromLine("HTTPJAVASCRIPT:alert(1)"));
  EXPECT_FALSE(addressFromLine("Hxxp://example.org/"));
}

// White space as handed in separates addresses; a space a scheme URL carries escaped is part
// of its address.
TEST(SchemeText, WhiteSpaceSeparatesAddressesUnlessEscaped) {
  using intake::separatedOnWhiteSpace;
  EXPECT_EQ(separatedOnWhiteSpace("http://a/ http://b/\t \vhttp://c/\fx\ny"), "http://a/\nhttp://b/\nhttp://c/\nx\ny");
  EXPECT_EQ(separatedOnWhiteSpace(" a "), "\na\n");
  EXPECT_EQ(textFromSchemeURL("kesto:http://a.example/x%20y kesto:http://b.example/").value_or("?"),
            "http://a.example/x y\nhttp://b.example/");
}

TEST(SchemeText, HandedOverPathsAreMadeAbsoluteAndNothingElseChanges) {
  using intake::argumentsWithAbsolutePaths;
  EXPECT_EQ(argumentsWithAbsolutePaths({"Folder.kesto", "/abs/Other.kesto", "sub/Third.kesto"}, "/home/u/dl"),
            (std::vector<std::string>{"/home/u/dl/Folder.kesto", "/abs/Other.kesto", "/home/u/dl/sub/Third.kesto"}));
  // The text after --add-text is no path, even when it looks like one; URLs and options stay.
  EXPECT_EQ(argumentsWithAbsolutePaths({"--add-text", "notes.txt", "kesto:http://a/", "--other", "x.kesto"}, "/w/"),
            (std::vector<std::string>{"--add-text", "notes.txt", "kesto:http://a/", "--other", "/w/x.kesto"}));
  EXPECT_EQ(argumentsWithAbsolutePaths({"--add-text"}, "/w"), (std::vector<std::string>{"--add-text"}));
  // Without a known folder the paths are left alone.
  EXPECT_EQ(argumentsWithAbsolutePaths({"x.kesto"}, ""), (std::vector<std::string>{"x.kesto"}));
}

class IntakeTest : public AppTest {
 protected:
  std::vector<std::string> storedURLs() {
    std::vector<std::string> out;
    for (const auto& b : Bookmark::fetchEntities().value_or(Bookmark::List{})) out.push_back(b->url().value_or(""));
    std::sort(out.begin(), out.end());
    return out;
  }
  int refreshes = 0;
  void drain() { drainTurns(); }
  void countRefreshes() {
    fnd::NotificationCenter::defaultCenter().addObserver(this, [this](const fnd::Notification&) { ++refreshes; },
                                                         BRWUpdateBookmarksViewNotification);
  }
  void TearDown() override {
    fnd::NotificationCenter::defaultCenter().removeObserver(this);
    AppTest::TearDown();
  }
};

TEST_F(IntakeTest, ThreeLinesAddTwoNotifyTwiceAndRefreshOnce) {
  // The intake's own refreshes are counted: no folder list reacts to them here.
  registerSidebarPaneFactory([] { return makeEmptySidebarPane(); });
  build(0);
  registerSidebarPaneFactory(nullptr);
  countRefreshes();
  app().getUrl("kesto:http://one.example/\nnot an address\nhttps://two.example/");
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"http://one.example/", "https://two.example/"}));
  ASSERT_EQ(sink->delivered.size(), 2u);
  EXPECT_EQ(sink->delivered[0].title, "Bookmark added");
  EXPECT_EQ(sink->delivered[0].informativeText, "http://one.example/");
  EXPECT_EQ(sink->delivered[0].soundName, sys::kUserNotificationDefaultSoundName);
  // Saved at once; the refresh follows on the next turn of the event loop, once.
  EXPECT_EQ(refreshes, 0);
  drain();
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(app().urlToBeAdded().empty());
  // The new bookmarks reach the list shown.
  EXPECT_TRUE(runUntil([&] { return dm().bookmarks().size() == 2; }));
}

// A hand-over costs one save and one refresh of each view, however many lines it holds: a
// refresh per line made a link of encoded line breaks hang the application.
TEST_F(IntakeTest, AHandOverIsOneSaveAndOneRefreshWhateverItHolds) {
  // The intake's own refreshes are counted: no folder list reacts to them here.
  registerSidebarPaneFactory([] { return makeEmptySidebarPane(); });
  build(0);
  registerSidebarPaneFactory(nullptr);
  countRefreshes();
  int sourceListRefreshes = 0, saves = 0;
  fnd::NotificationCenter::defaultCenter().addObserver(
      this, [&](const fnd::Notification&) { ++sourceListRefreshes; }, BRWUpdateFoldersViewNotification);
  auto observer = WrenDataManager::sharedInstance().managedObjectContext()->addSaveObserver(
      [&](const store::SaveNotification&) { ++saves; });
  std::string url = "kesto:";
  for (int i = 0; i < 1500; ++i) url += "%0A";
  url += "http://one.example/%0Ahttps://two.example/%0Ahttps://one.example/";
  app().getUrl(url);
  EXPECT_EQ(storedURLs().size(), 3u);
  EXPECT_EQ(sink->delivered.size(), 3u);
  drain();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(sourceListRefreshes, 1);
  EXPECT_EQ(saves, 1);
  // Duplicates inside one hand-over are found before anything is saved.
  ui->preferencesController().setSkipDuplicates(true);
  sink->delivered.clear();
  app().addPinUrlFromString("https://three.example/\nhttps://three.example/");
  ASSERT_EQ(sink->delivered.size(), 2u);
  EXPECT_EQ(sink->delivered[1].title, "Bookmark skipped (already present)");
  drain();
  EXPECT_EQ(saves, 2);
  WrenDataManager::sharedInstance().managedObjectContext()->removeSaveObserver(observer);
}

// The bookmarks of a hand-over are made at once, written on the loop's next turn, and the
// launch is told only once they are on disk; Undo takes the whole hand-over back in one step.
TEST_F(IntakeTest, AHandOverIsToldOnceOnDiskAndUndoneInOneStep) {
  build(0);
  spin(0.05);  // the event pass closes the set-up's undo group
  const std::string store = WrenDataManager::sharedInstance().persistentStorePath();
  std::optional<bool> told;
  app().handleArguments({"--add-text", "https://a.example/\nhttps://b.example/\nhttps://c.example/"},
                        [&](bool saved) {
                          told = saved;
                          EXPECT_EQ(bookmarkRowsOnDisk(store), 3);
                        });
  EXPECT_EQ(storedURLs().size(), 3u);
  EXPECT_FALSE(told.has_value());
  EXPECT_EQ(bookmarkRowsOnDisk(store), 0);
  ASSERT_TRUE(runUntil([&] { return told.has_value(); }));
  EXPECT_TRUE(*told);
  drain();
  ASSERT_TRUE(runUntil([&] { return dm().bookmarks().size() == 3; }));
  spin(0.05);
  controller().undo();
  EXPECT_TRUE(storedURLs().empty());
  EXPECT_FALSE(BookmarksController::undoManager()->canUndo());
  ASSERT_TRUE(runUntil([&] { return dm().bookmarks().empty(); }));
  // A text that adds nothing is told at once.
  told.reset();
  app().handleArguments({"--add-text", "not an address"}, [&](bool saved) { told = saved; });
  EXPECT_EQ(told, std::optional<bool>(true));
}

// Every address of a hand-over is told in its own notification, added or skipped.
TEST_F(IntakeTest, EveryAddressOfAHandOverIsToldOnItsOwn) {
  add("https://n6.example/", "Stored");
  build(1);
  ui->preferencesController().setSkipDuplicates(true);
  std::string text;
  for (int i = 0; i < 8; ++i) text += "https://n" + std::to_string(i) + ".example/\n";
  app().addPinUrlFromString(text);
  EXPECT_EQ(storedURLs().size(), 8u);
  ASSERT_EQ(sink->delivered.size(), 8u);
  EXPECT_EQ(sink->delivered[4].informativeText, "https://n4.example/");
  EXPECT_EQ(sink->delivered[6].title, "Bookmark skipped (already present)");
}

TEST_F(IntakeTest, MenuBarPayloadAndForeignTextAddNothing) {
  build(0);
  app().getUrl("kesto:http://kesto_menubar");
  app().getUrl("other:http://example.org/");
  app().addPinUrlFromString("");
  EXPECT_TRUE(storedURLs().empty());
  EXPECT_TRUE(sink->delivered.empty());
}

TEST_F(IntakeTest, SkipDuplicatesComparesTheStoredDecodedForm) {
  add("https://example.org/a b", "Stored");
  build(1);
  ui->preferencesController().setSkipDuplicates(true);
  // The escaped form of a stored address is the same bookmark.
  app().addPinUrlFromString("https://example.org/a%20b");
  EXPECT_EQ(storedURLs().size(), 1u);
  ASSERT_EQ(sink->delivered.size(), 1u);
  EXPECT_EQ(sink->delivered[0].title, "Bookmark skipped (already present)");
  EXPECT_EQ(sink->delivered[0].informativeText, "https://example.org/a%20b");
  app().addPinUrlFromString("https://example.org/other");
  EXPECT_EQ(storedURLs().size(), 2u);
}

// An escape that says something stays in its address through every intake door, written out or
// escaped as a whole, and the duplicate check compares the form that is stored.
TEST_F(IntakeTest, AddressesKeepTheEscapesThatMeanSomething) {
  add("https://old.example/a b", "Stored decoded");
  build(1);
  ui->preferencesController().setSkipDuplicates(true);
  const std::string escaped = "https://a.example/page?q=a%26b&path=%2Fx%2Fy&h=%23frag";
  app().handleArguments({"kesto:" + escaped, "kesto:https%3A%2F%2Fb.example%2F%3Fq%3Dc%2526d%26e%3D%25C3%25A9",
                         "--add-text", "https://c.example/caf%C3%A9/%2541 https://old.example/a%20b"});
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{escaped, "https://b.example/?q=c%26d&e=\xC3\xA9",
                                                    "https://c.example/caf\xC3\xA9/%2541", "https://old.example/a b"}));
  ASSERT_EQ(sink->delivered.size(), 4u);
  EXPECT_EQ(sink->delivered[0].informativeText, escaped);
  EXPECT_EQ(sink->delivered[3].title, "Bookmark skipped (already present)");
  // The same address is present; the one its escapes decoded would give is another.
  sink->delivered.clear();
  app().getUrl("kesto:" + escaped);
  app().addPinUrlFromString("https://a.example/page?q=a&b&path=/x/y&h=#frag");
  ASSERT_EQ(sink->delivered.size(), 2u);
  EXPECT_EQ(sink->delivered[0].title, "Bookmark skipped (already present)");
  EXPECT_EQ(sink->delivered[1].title, "Bookmark added");
  EXPECT_EQ(storedURLs().size(), 5u);
}

TEST_F(IntakeTest, WithoutSkippingDuplicatesOutsideServiceFoldersAreAdded) {
  add("https://example.org/", "Stored");
  defaults().setBool(false, "skipDuplicates");
  build(1);
  app().addPinUrlFromString("https://example.org/");
  EXPECT_EQ(storedURLs().size(), 2u);
  EXPECT_EQ(sink->delivered.at(0).title, "Bookmark added");
}

// A launch that took the library over after its hand-over went to an instance that ended before
// answering adds only what that instance did not save, whatever the duplicates preference says.
TEST_F(IntakeTest, AHandOverThatMayHaveBeenSavedAddsOnlyTheMissingAddresses) {
  add("https://saved.example/a b", "Saved");
  defaults().setBool(false, "skipDuplicates");
  build(1);
  app().handleArguments(
      {"--add-text", "https://saved.example/a%20b https://new.example/", intake::kOnlyMissingArgument});
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"https://new.example/", "https://saved.example/a b"}));
  ASSERT_FALSE(sink->delivered.empty());
  EXPECT_EQ(sink->delivered.at(0).title, "Bookmark skipped (already present)");
  // Without the marker the preference holds.
  app().handleArguments({"--add-text", "https://new.example/"});
  EXPECT_EQ(storedURLs().size(), 3u);
}

TEST_F(IntakeTest, InboxPreferenceChoosesTheTargetFolder) {
  auto shown = addFolder("Shown");
  // The folder shown is set by hand here, so no folder list may choose another.
  registerSidebarPaneFactory([] { return makeEmptySidebarPane(); });
  build(0);
  registerSidebarPaneFactory(nullptr);
  dm().setCurrentFolder(shown);
  ui->preferencesController().setUseInboxForBookmarks(false);
  // Before the window is set up everything goes to the Inbox.
  ASSERT_FALSE(app().applicationIsActive());
  app().addPinUrlFromString("http://early.example/");
  app().initializeKesto();
  dm().setCurrentFolder(shown);
  ASSERT_TRUE(app().applicationIsActive());
  // Set up, with another folder shown: only the preference sends it to the Inbox.
  ui->preferencesController().setUseInboxForBookmarks(true);
  app().addPinUrlFromString("http://inbox.example/");
  ui->preferencesController().setUseInboxForBookmarks(false);
  app().addPinUrlFromString("http://shown.example/");
  auto folderOf = [](const char* url) {
    auto b = Bookmark::fetchEntityWhereProperty("url", fnd::Value(url));
    return b && b->folder() ? b->folder()->folderID() : std::string("none");
  };
  EXPECT_EQ(folderOf("http://inbox.example/"), Folder::kInboxID);
  EXPECT_EQ(folderOf("http://early.example/"), Folder::kInboxID);
  EXPECT_EQ(folderOf("http://shown.example/"), shown->folderID());
}

// Every door splits on white space and takes schemes in any case; what begins with "http" but is
// no address is told (once per hand-over, and logged), the rest passes silently.
TEST_F(IntakeTest, DoorsSplitOnWhiteSpaceAndTellLinesThatAreNoAddress) {
  build(0);
  app().addPinUrlFromString("HTTP://a.example/ Https://b.example/x y");
  app().handleArguments({"--add-text", "http://c.example/\thttp://d.example/",
                         "kesto:HTTPS://e.example/a%20b kesto:http://f.example/"});
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"http://a.example/", "http://c.example/", "http://d.example/",
                                                    "http://f.example/", "https://b.example/x",
                                                    "https://e.example/a b"}));
  EXPECT_EQ(sink->delivered.size(), 6u);
  for (const auto& n : sink->delivered) EXPECT_EQ(n.title, "Bookmark added") << n.informativeText;

  sink->delivered.clear();
  fnd::LogCapture log;
  app().getUrl("kesto:http://127.0.0.1/a%20b%zz");
  app().handleArguments({"--add-text", "httpx\nhttps://ok.example/\nnot an address\nhttp://[::1\nHTTP:///nohost"});
  EXPECT_EQ(storedURLs().size(), 7u);
  ASSERT_EQ(sink->delivered.size(), 3u);
  EXPECT_EQ(sink->delivered[0].title, "Bookmark skipped (not a valid address)");
  EXPECT_EQ(sink->delivered[0].informativeText, "http://127.0.0.1/a%20b%zz");
  EXPECT_EQ(sink->delivered[1].title, "Bookmark added");
  // The first refused line, cleaned of what would show another text, and how many more.
  EXPECT_EQ(sink->delivered[2].title, "Bookmark skipped (not a valid address)");
  EXPECT_EQ(sink->delivered[2].informativeText, "httpx and 2 more");
  EXPECT_TRUE(log.contains("not a valid address: http://127.0.0.1/a%20b%zz"));
  EXPECT_TRUE(log.contains("not a valid address: httpx and 2 more"));
}

// An address handed in with a password is added and told as it was given; the log, which users
// attach to reports, keeps its user and never its password.
TEST_F(IntakeTest, AHandedInAddressesPasswordStaysOutOfTheLog) {
  build(0);
  fnd::LogCapture log;
  app().handleArguments({"--add-text", "https://alice:secret@host.example/p"});
  app().getUrl("kesto:http://bob:hunter2@127.0.0.1/a%zz");
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"https://alice:secret@host.example/p"}));
  ASSERT_EQ(sink->delivered.size(), 2u);
  EXPECT_EQ(sink->delivered[0].informativeText, "https://alice:secret@host.example/p");
  EXPECT_TRUE(log.contains("not a valid address: http://bob@127.0.0.1/a%zz"));
  for (const char* password : {"secret", "hunter2"}) EXPECT_FALSE(log.contains(password)) << password;
}

TEST_F(IntakeTest, ArgumentsCarryURLsAndAddText) {
  build(0);
  app().handleArguments({"kesto:http%3A%2F%2Fa.example%2F", "--add-text", "http://b.example/\nhttp://c.example/",
                         "--add-text"});
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"http://a.example/", "http://b.example/", "http://c.example/"}));
  // A path that is no archive is handed to the import, which refuses it; nothing is added.
  app().handleArguments({"/nonexistent/one.kesto", "/nonexistent/two.kesto"});
  EXPECT_EQ(storedURLs().size(), 3u);
}

// Text from other processes is untrusted: bounded in size and count, and only clean lines are
// taken as addresses.
TEST_F(IntakeTest, HandedInTextIsBoundedAndOnlyCleanLinesAreAddresses) {
  build(0);
  // Lines from a CRLF source keep no carriage return; a decoded NUL or CR, a tab and an
  // overlong line are no addresses.
  const std::string overlong = "http://long.example/" + std::string(intake::kMaximumAddressBytes, 'a');
  app().addPinUrlFromString("http://crlf.example/\r\nhttp://bell\a.example/\n" + overlong + "\nhttp://after.example/");
  app().getUrl("kesto:http://nul.example/%00x%0Akesto:http://cr.example/%0Dx");
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"http://after.example/", "http://crlf.example/"}));
  // Two added, and one note of the refused lines for each hand-over.
  EXPECT_EQ(sink->delivered.size(), 4u);

  // An oversized text is refused whole, through either door, and leaves nothing pending.
  std::string huge = "http://huge.example/\n" + std::string(intake::kMaximumIntakeBytes, 'x');
  app().handleArguments({"--add-text", huge});
  app().getUrl("kesto:" + huge);
  EXPECT_EQ(storedURLs().size(), 2u);
  EXPECT_TRUE(app().urlToBeAdded().empty());
}

// The store removes escapes once more: what is checked must be what is stored, so escaped
// controls (and doubly escaped ones through the scheme) refuse the line.
TEST_F(IntakeTest, EscapedControlsInTheStoredFormRefuseTheLine) {
  build(0);
  app().handleArguments({"--add-text", "https://raw.example/x%0Ay%00z%E2%80%AEw%0D\nhttps://ok.example/a%20b"});
  app().handleArguments({"kesto:https://twice.example/x%250Ay", "kesto:https://twice.example/%25E2%2580%25AE",
                         "kesto:https://twice.example/%25C2%2585"});
  EXPECT_EQ(storedURLs(), (std::vector<std::string>{"https://ok.example/a b"}));
  for (const auto& url : storedURLs()) EXPECT_FALSE(stored::hasForbiddenCharacters(url)) << url;
}

TEST_F(IntakeTest, OneLaunchAddsAtMostTheAddressLimit) {
  build(0);
  // Split over many scheme URLs and an add-text argument, as one handed-over launch.
  const std::size_t total = intake::kMaximumAddressesPerIntake + 20;
  std::vector<std::string> arguments;
  std::string text;
  for (std::size_t i = 0; i < total; ++i) {
    std::string url = "http://n" + std::to_string(i) + ".example/";
    if (i < total / 2) arguments.push_back("kesto:" + url);
    else text += url + "\n";
  }
  arguments.push_back("--add-text");
  arguments.push_back(text);
  app().handleArguments(arguments);
  auto urls = storedURLs();
  EXPECT_EQ(urls.size(), intake::kMaximumAddressesPerIntake);
  EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://n0.example/"), 1);
  const std::string firstBeyond = "http://n" + std::to_string(intake::kMaximumAddressesPerIntake) + ".example/";
  EXPECT_EQ(std::count(urls.begin(), urls.end(), firstBeyond), 0);
  // The next launch is taken again.
  app().handleArguments({"kesto:http://next.example/"});
  EXPECT_EQ(storedURLs().size(), intake::kMaximumAddressesPerIntake + 1);
}

TEST_F(IntakeTest, OfTwoOpenedArchivesOnlyTheFirstIsImported) {
  std::string dir = makeTempDir("archives");
  auto share = [&](const std::string& name, const std::string& url) {
    auto folder = addFolder(name);
    auto b = Bookmark::addBookmarkWithURL(url, folder);
    b->saveBookmark();
    SharedFolderArchive archive;
    auto made = archive.shareBookmarksToPath(folder, dir + "/" + name + ".kesto");
    ASSERT_TRUE(made);
    std::filesystem::copy(*made, dir + "/" + name + ".kesto", std::filesystem::copy_options::recursive);
  };
  share("One", "http://one.example/");
  share("Two", "http://two.example/");
  // The one archive taken asks about duplicates; "No" adds its bookmark again.
  auto alerts = TestAlertResponder::install();
  alerts->answer = 1;
  build(2);
  auto copies = [](const char* url) { return Bookmark::countWithPredicate(WrenEntity::propertyPredicate("url", fnd::Value(url))); };
  app().handleArguments({dir + "/One.kesto", dir + "/Two.kesto"});
  ASSERT_TRUE(runUntil([&] { return copies("http://one.example/") == 2; }, 10));
  spin(0.3);
  EXPECT_EQ(copies("http://two.example/"), 1);
  EXPECT_EQ(alerts->shown.size(), 1u);
  TestAlertResponder::uninstall();
}

}  // namespace
}  // namespace kesto::test
