#pragma once
#include <chrono>
#include <memory>
#include <string_view>

namespace varnoli {

// Types characters that need not have a key on the user's keyboard, into whatever window has the
// keyboard focus. One object per typing: it may borrow parts of the keyboard's mapping while it
// types and gives them back when it goes.
class CharacterKeys {
public:
    virtual ~CharacterKeys() = default;
    // Posts one press and release per code point, in order; false when nothing could be posted.
    virtual bool post(std::u32string_view codePoints) = 0;
};

// X11 through XTEST: each character is put on a keycode that the keyboard mapping leaves unused,
// pressed there, and the borrowed keycodes are emptied again two seconds after the object goes (so
// that even a busy target has looked the keys up while they still meant the characters; nothing
// waits for it). None without a display or without XTEST.
std::unique_ptr<CharacterKeys> makeX11CharacterKeys();
// How long after a typing the borrowed keycodes are given back: a program that ends sooner leaves
// them holding their characters, so a short-lived command waits this long before it ends.
inline constexpr std::chrono::seconds characterKeysReturnAfter{2};

}  // namespace varnoli
