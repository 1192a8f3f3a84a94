#include "tebrin/Settings/Config.h"

namespace varnoli {
namespace {

// The preference keys, in the order of Config::Key.
constexpr std::array<std::string_view, Config::dictationKeyCount> rawKeys = {
    "record_key_translate",
    "record_press_translate",
    "dictation_finish",
    "voice_key_hold",
    "voice_key_handsfree",
    "voice_plain_key",
    "voice_plain_press",
    "voice_format_key",
    "voice_format_press",
    "listening_display",
    "settings_window_mode",
    "hotkey_add_word",
    "hotkey_open_dictionary",
    "hotkey_sticky",
    "hotkey_paste_last",
    "hotkey_edit_selection",
    "voice_edit_on_selection",
    "voice_edit_model",
    "voice_edit_provider",
    "voice_edit_base_url",
    "voice_edit_reasoning_effort",
    "enter_commit",
    "esc_cancel",
    "menu_bar_icon_style",
    "whisper_cli",
    "whisper_model",
    "spoken_language",
    "dictionary_target_language",
    "learn_from_corrections",
    "add_word_hint_count",
    "output_language",
    "preview_model",
    "hud_position",
    "hud_custom_x",
    "hud_custom_y",
    "hud_width",
    "hud_height",
    "hud_opacity_percent",
    "hud_scale_percent",
    "hud_corner_radius",
    "hud_border",
    "hud_shadow",
    "hud_style_preset",
    "hud_color_preset",
    "hud_background",
    "hud_background_color",
    "hud_text_color",
    "hud_border_color",
    "sticky_mode",
    "sticky_also_insert",
    "sticky_default_color_preset",
    "sticky_max_count",
    "sticky_opacity_percent",
    "format_backend",
    "format_prompt_preset",
    "format_fix_misreadings",
    "spoken_punctuation",
    "recognition_backend",
    "max_tokens",
    "server_recognition",
    "server_formatting",
    "server_translation",
    "varnoli_server_disabled",
    "brindlex_origin",
    "openai_base_url",
    "openai_model",
    "openai_timeout_seconds",
    "openai_thinking",
    "openai_reasoning_effort",
    "newline_key",
    "switch_input_source",
    "insertion_method",
    "varnoli_insert_mode",
    "readback",
    "readback_rate",
    "readback_voice",
    "readback_max_chars",
    "show_all_language_voices",
    "input_device_uid",
    "sounds",
    "max_recording_seconds",
    "auto_stop_silence",
    "auto_stop_silence_seconds",
    "mute_output_while_listening",
    "mute_output_fallback",
    "whisper_vad",
    "question_recheck_whisper",
    "screen_context",
    "debug_log",
    "control_server",
};
static_assert(static_cast<size_t>(Config::Key::controlServer) + 1 == rawKeys.size());

}  // namespace

const std::array<Config::Key, Config::dictationKeyCount>& Config::allKeys() {
    static const auto keys = [] {
        std::array<Key, dictationKeyCount> all{};
        for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Key>(i);
        return all;
    }();
    return keys;
}

std::string_view rawValue(Config::Key key) { return rawKeys[static_cast<size_t>(key)]; }

std::optional<Config::Key> parseConfigKey(std::string_view raw) {
    for (size_t i = 0; i < rawKeys.size(); ++i)
        if (rawKeys[i] == raw) return static_cast<Config::Key>(i);
    return std::nullopt;
}

}  // namespace varnoli
