#include "Platform/MediaKeys.h"

#include "Platform/linux/DynamicLibrary.h"

#include <gio/gio.h>

#include <string>
#include <vector>

namespace varnoli {
namespace {

constexpr const char* playerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* playerPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";

// GIO, for its D-Bus calls, is opened by the first press rather than by every start.
#define VARNOLI_GIO_FUNCTIONS(X) X(g_bus_get_sync) X(g_dbus_connection_call_sync) X(g_object_unref)
struct Gio {
    VARNOLI_GIO_FUNCTIONS(VARNOLI_DYNAMIC_MEMBER)
};

const Gio* gio() {
    static const auto opened = dynamic::openTable<Gio>("libgio-2.0.so.0", VARNOLI_LOOK_UP_ALL(VARNOLI_GIO_FUNCTIONS));
    return opened.table ? &*opened.table : nullptr;
}

GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* args) {
    return gio()->g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              1000, nullptr, nullptr);
}

// The desktop's play/pause key is the MPRIS PlayPause call. The first press goes to the players
// that are playing, and the next press to the same players, so the pair pauses and resumes
// exactly what was playing and never starts a player that was quiet.
class MprisMediaKeys final : public MediaKeys {
public:
    bool sendPlayPause() override {
        if (!gio()) return false;
        GDBusConnection* bus = gio()->g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        std::vector<std::string> targets = paused_.empty() ? playing(bus) : paused_;
        const bool resuming = !paused_.empty();
        paused_.clear();
        bool sent = false;
        for (const auto& name : targets) {
            if (GVariant* reply = call(bus, name.c_str(), playerPath, playerInterface, "PlayPause", nullptr)) {
                g_variant_unref(reply);
                sent = true;
                if (!resuming) paused_.push_back(name);
            }
        }
        gio()->g_object_unref(bus);
        return sent;
    }

private:
    static std::vector<std::string> playing(GDBusConnection* bus) {
        std::vector<std::string> names;
        GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
        if (!reply) return names;
        GVariantIter* iter = nullptr;
        const char* name = nullptr;
        g_variant_get(reply, "(as)", &iter);
        while (g_variant_iter_loop(iter, "&s", &name)) {
            if (std::string(name).rfind(playerPrefix, 0) != 0) continue;
            GVariant* status = call(bus, name, playerPath, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", playerInterface, "PlaybackStatus"));
            if (!status) continue;
            GVariant* boxed = nullptr;
            g_variant_get(status, "(v)", &boxed);
            if (boxed && g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) &&
                std::string(g_variant_get_string(boxed, nullptr)) == "Playing")
                names.emplace_back(name);
            if (boxed) g_variant_unref(boxed);
            g_variant_unref(status);
        }
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return names;
    }

    std::vector<std::string> paused_;
};

}  // namespace

std::unique_ptr<MediaKeys> makeMprisMediaKeys() { return std::make_unique<MprisMediaKeys>(); }

}  // namespace varnoli
