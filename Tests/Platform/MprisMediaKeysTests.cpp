// The play/pause key against a media player on a private session bus: the player is served here
// over GIO, as a real one answers the MPRIS interface.
#include "Platform/MediaKeys.h"
#include "Support/TestSupport.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace varnoli {
namespace {
namespace VARNOLI_UNITY_ID {

// GDBus checks incoming calls against this description, so the handlers below meet one method and
// one read-only property.
constexpr const char* playerXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="PlayPause"/>
    <property name="PlaybackStatus" type="s" access="read"/>
  </interface>
</node>)";

// A private session bus (dbus-daemon) for this test's process, ended with it.
class PrivateSessionBus {
public:
    // The daemon's first line is read as its address and its second as its pid. Reading blocks
    // until the daemon has printed them, and --nofork keeps it the process that pclose waits for.
    PrivateSessionBus() {
        pipe_ = ::popen("exec dbus-daemon --session --nofork --print-address=1 --print-pid=1", "r");
        char line[512] = {};
        if (pipe_ && std::fgets(line, sizeof line, pipe_)) address_ = std::string(line, std::strcspn(line, "\n"));
        if (pipe_ && std::fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
        // Overwrites any address the desktop set, so a look-up of the session bus in this process
        // finds the private one. It has to happen before a client connects.
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateSessionBus() {
        // The signal comes first because pclose waits for the daemon to exit, and it would
        // otherwise run on. A pid of 0 is skipped: kill would take it as this whole process group.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (pipe_) ::pclose(pipe_);
    }
    bool running() const { return !address_.empty(); }

private:
    FILE* pipe_ = nullptr;
    std::string address_;
    int pid_ = 0;
};

// One player on its own connection and main loop, "Playing" until PlayPause flips it.
class FakePlayer {
public:
    explicit FakePlayer(const char* name) {
        bus_ = g_dbus_connection_new_for_address_sync(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                      nullptr, nullptr, nullptr);
        // With no connection loop_ stays null, and the destructor then has no thread to join.
        if (!bus_) return;
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(playerXml, nullptr);
        static const GDBusInterfaceVTable table = {&FakePlayer::method, &FakePlayer::property, nullptr, {}};
        // The object is registered before the name is requested, so whoever sees the name on the
        // bus finds the object behind it.
        g_dbus_connection_register_object(bus_, "/org/mpris/MediaPlayer2", info->interfaces[0], &table, this, nullptr,
                                          nullptr);
        g_dbus_node_info_unref(info);
        GVariant* owned = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (owned) g_variant_unref(owned);
        // A null context means the default one, where the handlers registered above are
        // dispatched. Running it on its own thread lets the player answer while the test thread
        // blocks in sendPlayPause.
        loop_ = g_main_loop_new(nullptr, false);
        thread_ = std::thread([this] { g_main_loop_run(loop_); });
    }
    ~FakePlayer() {
        if (loop_) {
            g_main_loop_quit(loop_);
            // The thread uses the loop until run returns, so the join precedes the unref.
            thread_.join();
            g_main_loop_unref(loop_);
        }
        if (bus_) g_object_unref(bus_);
    }
    int presses() const { return presses_; }
    bool playing() const { return playing_; }

private:
    static void method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                       GDBusMethodInvocation* invocation, gpointer self) {
        auto* player = static_cast<FakePlayer*>(self);
        // Both changes precede the reply, so a caller that waited for the reply sees them. The
        // fields are atomic because this runs on the loop's thread while the test reads them from
        // its own.
        ++player->presses_;
        player->playing_ = !player->playing_;
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                              gpointer self) {
        return g_variant_new_string(static_cast<FakePlayer*>(self)->playing_ ? "Playing" : "Paused");
    }

    GDBusConnection* bus_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::atomic<int> presses_{0};
    std::atomic<bool> playing_{true};
};

// The first press pauses the player that plays; the second resumes that same player.
TEST(MprisMediaKeys, PausesThePlayingPlayerAndResumesIt) {
    // The session must come before the player, which reads the bus address from the environment.
    // Destruction runs in reverse, so the daemon ends last.
    PrivateSessionBus session;
    ASSERT_TRUE(session.running());
    FakePlayer player("org.mpris.MediaPlayer2.fake");
    auto keys = makeMprisMediaKeys();
    EXPECT_TRUE(keys->sendPlayPause());
    EXPECT_EQ(player.presses(), 1);
    EXPECT_FALSE(player.playing());
    // The player now reports "Paused", so a search for a playing one would find nothing; the same
    // keys object has to remember whom it paused.
    EXPECT_TRUE(keys->sendPlayPause());
    EXPECT_EQ(player.presses(), 2);
    EXPECT_TRUE(player.playing());
}

// Nothing playing: no player is started, and the press reports that nothing was sent.
TEST(MprisMediaKeys, NoPlayingPlayerMeansNothingSent) {
    PrivateSessionBus session;
    ASSERT_TRUE(session.running());
    auto keys = makeMprisMediaKeys();
    EXPECT_FALSE(keys->sendPlayPause());
}

}  // namespace VARNOLI_UNITY_ID
}  // namespace
}  // namespace varnoli
