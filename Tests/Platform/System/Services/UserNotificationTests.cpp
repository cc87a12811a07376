#include "Platform/System/UserNotifications.h"

#include "Harness/TestSupport.h"
#include "Platform/Foundation/Log.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kesto::sys::RecordingNotificationSink;
using kesto::sys::UserNotification;
using kesto::sys::UserNotificationCenter;

namespace {

// Delivers `n` through the default center and answers what its fallback presenter was given.
std::vector<UserNotification> shownByTheFallback(const UserNotification& n) {
  auto& center = UserNotificationCenter::defaultCenter();
  std::vector<UserNotification> shown;
  center.setFallbackPresenter([&](const UserNotification& given) { shown.push_back(given); });
  center.deliverNotification(n);
  center.setFallbackPresenter(nullptr);
  return shown;
}

struct Veto : kesto::sys::UserNotificationCenterDelegate {
  bool allow = true;
  int asked = 0;
  bool userNotificationCenterShouldPresentNotification(const UserNotification&) override {
    ++asked;
    return allow;
  }
};

// A path as a D-Bus address value with every byte escaped, which any reader of addresses takes.
std::string everyByteEscaped(const std::string& path) {
  std::string out;
  char escape[4];
  for (unsigned char c : path) {
    std::snprintf(escape, sizeof escape, "%%%02x", c);
    out += escape;
  }
  return out;
}

// A dbus-daemon of our own, at a given address or one it picks, on which nothing installed on the
// machine is activatable; gone with the object.
struct PrivateBus {
  explicit PrivateBus(const std::string& listen = {}) {
    std::string command = "dbus-daemon --config-file=" + kesto::test::shellQuoted(kesto::test::privateBusConfig()) +
                          " --fork --nopidfile --print-address=1 --print-pid=1";
    if (!listen.empty()) command += " --address=" + kesto::test::shellQuoted(listen);
    FILE* daemon = popen(command.c_str(), "r");
    if (!daemon) return;
    char line[512] = {}, pid[32] = {};
    if (fgets(line, sizeof line, daemon) && fgets(pid, sizeof pid, daemon)) {
      address = line;
      address.erase(address.find_last_not_of('\n') + 1);
      daemonPid = static_cast<pid_t>(std::atoi(pid));
    }
    pclose(daemon);
  }
  ~PrivateBus() {
    if (daemonPid > 0) kill(daemonPid, SIGTERM);
  }
  static bool available() { return access("/usr/bin/dbus-daemon", X_OK) == 0; }
  std::string address;
  pid_t daemonPid = 0;
};

// Owns org.freedesktop.Notifications on a bus and records the Notify calls it is sent.
class FakeNotificationServer : public QDBusVirtualObject {
 public:
  explicit FakeNotificationServer(const std::string& address)
      : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), "fake-notification-server")) {
    bus_.registerVirtualObject("/org/freedesktop/Notifications", this);
    owned = bus_.registerService("org.freedesktop.Notifications");
  }
  ~FakeNotificationServer() override {
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus("fake-notification-server");
  }
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Notify" || message.arguments().size() != 8) return false;
    titles.push_back(message.arguments()[3].toString().toStdString());
    bodies.push_back(message.arguments()[4].toString().toStdString());
    connection.send(message.createReply(QVariantList{quint32(titles.size())}));
    return true;
  }
  bool owned = false;
  std::vector<std::string> titles, bodies;

 private:
  QDBusConnection bus_;
};

// Points the process at a bus for one test and restores the environment after it.
struct BusEnvironment {
  explicit BusEnvironment(const std::string& address) {
    if (address.empty()) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~BusEnvironment() { unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

}  // namespace

TEST(UserNotifications, TheRecordingSinkSeesWhatTheDelegateLetsThrough) {
  auto& center = UserNotificationCenter::defaultCenter();
  auto sink = std::make_shared<RecordingNotificationSink>();
  center.setSink(sink);
  Veto veto;
  center.setDelegate(&veto);
  center.deliverNotification({"Bookmark added", "https://a.com", kesto::sys::kUserNotificationDefaultSoundName});
  veto.allow = false;
  center.deliverNotification({"Bookmark skipped (already present)", "https://a.com", ""});
  center.setDelegate(nullptr);
  ASSERT_EQ(sink->delivered.size(), 1u);
  EXPECT_EQ(sink->delivered[0].title, "Bookmark added");
  EXPECT_EQ(sink->delivered[0].informativeText, "https://a.com");
  EXPECT_EQ(veto.asked, 2);
  center.setSink(nullptr);
  EXPECT_NE(center.sink(), nullptr) << "null restores the desktop sink";
}

TEST(UserNotifications, WithoutASessionBusTheFallbackShowsThem) {
  BusEnvironment none("");
  ASSERT_FALSE(UserNotificationCenter::hasSessionBus());
  auto shown = shownByTheFallback({"Title", "Text", ""});
  UserNotificationCenter::defaultCenter().deliverNotification({"Only logged", "", ""});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Title");
}

TEST(UserNotifications, ABusWithoutANotificationServerNeverSwallowsThem) {
  if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty());
  BusEnvironment env(bus.address);
  ASSERT_TRUE(UserNotificationCenter::hasSessionBus());
  EXPECT_FALSE(UserNotificationCenter::hasNotificationServer());
  auto shown = shownByTheFallback({"Bookmark added", "https://a.com", ""});
  ASSERT_EQ(shown.size(), 1u) << "the tray balloon shows what no server would";
  EXPECT_EQ(shown[0].informativeText, "https://a.com");
  // With no presenter either, the log has it.
  kesto::fnd::LogCapture log;
  UserNotificationCenter::defaultCenter().deliverNotification(
      {"Bookmark skipped (already present)", "https://b.com", ""});
  EXPECT_TRUE(log.contains("Bookmark skipped (already present) - https://b.com"));
}

// Where only the log tells of a notification, an address in it keeps its user and loses its
// password; what is shown keeps the address whole.
TEST(UserNotifications, TheLogLeavesOutTheirAddressesPasswords) {
  BusEnvironment none("");
  const UserNotification added{"Bookmark added", "https://alice:secret@host.example/p", ""};
  auto shown = shownByTheFallback(added);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].informativeText, "https://alice:secret@host.example/p");
  kesto::fnd::LogCapture log;
  UserNotificationCenter::defaultCenter().deliverNotification(added);
  EXPECT_TRUE(log.contains("Notification: Bookmark added - https://alice@host.example/p"));
  EXPECT_FALSE(log.contains("secret"));
}

TEST(UserNotifications, SentToTheNotificationServerWithTheBodyEscaped) {
  if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty());
  BusEnvironment env(bus.address);
  FakeNotificationServer server(bus.address);
  ASSERT_TRUE(server.owned);
  ASSERT_TRUE(UserNotificationCenter::hasNotificationServer());
  auto& center = UserNotificationCenter::defaultCenter();
  int fallbacks = 0;
  center.setFallbackPresenter([&](const UserNotification&) { ++fallbacks; });
  center.deliverNotification({"Bookmark added", "<b>a & b</b>", kesto::sys::kUserNotificationDefaultSoundName});
  bool seen = kesto::test::runUntil([&] { return !server.titles.empty(); }, 10);
  center.setFallbackPresenter(nullptr);
  ASSERT_TRUE(seen);
  EXPECT_EQ(server.titles[0], "Bookmark added");
  EXPECT_EQ(server.bodies[0], "&lt;b&gt;a &amp; b&lt;/b&gt;");
  EXPECT_EQ(fallbacks, 0);
}

TEST(UserNotifications, TheDesktopsBusSocketIsFoundWithoutAnAddress) {
  if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
  BusEnvironment none("");
  const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
  EXPECT_FALSE(UserNotificationCenter::hasSessionBus()) << "no bus announced: none is started";
  PrivateBus bus("unix:path=" + everyByteEscaped(socket));
  ASSERT_FALSE(bus.address.empty());
  EXPECT_TRUE(UserNotificationCenter::hasSessionBus());
  // A plain file in its place is not a bus.
  kill(bus.daemonPid, SIGTERM);
  bus.daemonPid = 0;
  ASSERT_TRUE(kesto::test::runUntil([&] { return access(socket.c_str(), F_OK) != 0; }, 10));
  kesto::test::writeFile(socket, "");
  EXPECT_FALSE(UserNotificationCenter::hasSessionBus());
  unlink(socket.c_str());
}

// The desktop's folder may hold spaces, letters beyond ASCII and the marks that separate an
// address's parts: the address made from it still names that socket. A socket's path holds at
// most 107 bytes and the test's own folders lie as deep as the checkout: the odd folder lies in
// a temporary folder of the system's, made for the test and removed after it.
TEST(UserNotifications, TheDesktopsBusSocketIsFoundInAFolderOfAnyName) {
  if (!PrivateBus::available()) GTEST_SKIP() << "no dbus-daemon";
  BusEnvironment none("");
  std::string base = "/tmp/kesto-bus-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  const std::unique_ptr<const std::string, void (*)(const std::string*)> removed(&base, [](const std::string* path) {
    std::error_code ec;
    std::filesystem::remove_all(*path, ec);
  });
  const std::string runtime = base + "/run time, Kestö;=%41";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  struct Restore {
    std::string runtime;
    ~Restore() { setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1); }
  } restore{saved};
  PrivateBus bus("unix:path=" + everyByteEscaped(runtime + "/bus"));
  ASSERT_FALSE(bus.address.empty());
  ASSERT_EQ(access((runtime + "/bus").c_str(), F_OK), 0);
  ASSERT_TRUE(UserNotificationCenter::hasSessionBus());
  FakeNotificationServer server(bus.address);
  ASSERT_TRUE(server.owned);
  UserNotificationCenter::defaultCenter().deliverNotification({"Bookmark added", "https://a.com", ""});
  ASSERT_TRUE(kesto::test::runUntil([&] { return !server.titles.empty(); }));
  EXPECT_EQ(server.titles[0], "Bookmark added");
}

TEST(UserNotifications, NoBusIsAutoLaunchedWhereTheDesktopAnnouncesNone) {
  BusEnvironment none("");
  EXPECT_TRUE(kesto::sys::preventSessionBusAutoLaunch());
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(address, nullptr);
  EXPECT_STRNE(address, "") << "an empty address would still auto-launch";
  EXPECT_FALSE(UserNotificationCenter::hasSessionBus());
  // The toolkit's own session bus fails too, instead of starting a daemon.
  EXPECT_FALSE(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "probe").isConnected());
  QDBusConnection::disconnectFromBus("probe");
  // An announced bus is left alone.
  BusEnvironment announced("unix:path=/some/bus");
  EXPECT_FALSE(kesto::sys::preventSessionBusAutoLaunch());
  EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/some/bus");
}
