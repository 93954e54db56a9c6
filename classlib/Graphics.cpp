/*
 * Resolves colours and describes fonts whose GDI object is made only when it is asked for. Each
 * TFont setter ends in Changed, which drops the cached object and notifies through OnChange, so
 * the next Handle call builds a font from the current fields. SetProperty leads the font entries
 * of a form description to those setters, and TextHeight and ScreenPixelsPerInch measure on the
 * screen's device context.
 */
#include "classlib/Graphics.h"

#include "platform/KoreanText.h"

#include <array>
#include <string_view>
#include <utility>

namespace classlib {

namespace {

constexpr std::array kColorNames = {
    TIdentifier<TColor>{"clBlack", clBlack},     TIdentifier<TColor>{"clWhite", clWhite},
    TIdentifier<TColor>{"clRed", clRed},         TIdentifier<TColor>{"clBlue", clBlue},
    TIdentifier<TColor>{"clBtnFace", clBtnFace}, TIdentifier<TColor>{"clBtnText", clBtnText},
    TIdentifier<TColor>{"clWindow", clWindow},   TIdentifier<TColor>{"clWindowText", clWindowText},
};

constexpr std::array kCharsetNames = {
    TIdentifier<BYTE>{"ANSI_CHARSET", ANSI_CHARSET},
    TIdentifier<BYTE>{"DEFAULT_CHARSET", DEFAULT_CHARSET},
    TIdentifier<BYTE>{"SYMBOL_CHARSET", SYMBOL_CHARSET},
    TIdentifier<BYTE>{"HANGEUL_CHARSET", HANGEUL_CHARSET},
};

constexpr std::array kStyleNames = {
    TIdentifier<unsigned>{"fsBold", fsBold},
    TIdentifier<unsigned>{"fsItalic", fsItalic},
    TIdentifier<unsigned>{"fsUnderline", fsUnderline},
    TIdentifier<unsigned>{"fsStrikeOut", fsStrikeOut},
};

constexpr std::string_view kFontPrefix = "Font.";

} // namespace

// A system colour carries a marker bit and its index in the low byte. It is looked up at each
// call, so it follows a change of the user's colours.
COLORREF ColorToRGB(TColor color) {
    if ((color & kSystemColor) != 0)
        return ::GetSysColor(static_cast<int>(color & 0xFF));
    return color;
}

TColor ColorFromValue(const TPropertyValue& value, const std::string& property) {
    if (value.kind == TPropertyValue::Kind::Integer)
        return static_cast<TColor>(value.integer);
    return value.AsIdentifier(property, kColorNames);
}

void TFont::SetName(const std::string& name) {
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height) {
    height_ = height;
    Changed();
}

void TFont::SetCharset(BYTE charset) {
    charset_ = charset;
    Changed();
}

void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}

void TFont::SetStyle(unsigned style) {
    style_ = style;
    Changed();
}

// Copies the description only: the GDI object and OnChange stay with their own font. Setting the
// fields directly gives one notification instead of five.
void TFont::Assign(const TFont& source) {
    name_ = source.name_;
    height_ = source.height_;
    charset_ = source.charset_;
    color_ = source.color_;
    style_ = source.style_;
    Changed();
}

// Returns false for a name that is not a font property, so the caller can go on looking. The full
// name, such as Font.Height, is passed along with the value for use in errors, while the choice is
// made on "Height" alone.
bool TFont::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property.rfind(kFontPrefix, 0) != 0)
        return false;
    const std::string_view subproperty = std::string_view(property).substr(kFontPrefix.size());
    if (subproperty == "Name") {
        SetName(value.AsString(property));
    } else if (subproperty == "Height") {
        SetHeight(value.AsInteger(property));
    } else if (subproperty == "Color") {
        SetColor(ColorFromValue(value, property));
    } else if (subproperty == "Charset") {
        if (value.kind == TPropertyValue::Kind::Integer) {
            const int charset = value.AsInteger(property);
            // Checked before the cast, which would turn 256 into 0, a valid charset.
            if (charset < 0 || charset > 255)
                value.Invalid(property);
            SetCharset(static_cast<BYTE>(charset));
        } else {
            SetCharset(value.AsIdentifier(property, kCharsetNames));
        }
    } else if (subproperty == "Style") {
        SetStyle(value.AsFlags(property, kStyleNames));
    } else {
        return false;
    }
    return true;
}

// GDI reads an ANSI face name in the system's code page, not in the one the program runs in: on a
// system whose code page is not 949, "굴림" would name some other face. The name goes as UTF-16.
HFONT TFont::Handle() const {
    if (!handle_) {
        const std::wstring face = platform::WideFromKorean(name_);
        // GDI takes a negative height as that of the characters and a positive one as that of the
        // whole line cell, so the sign must be kept.
        handle_.reset(::CreateFontW(height_, 0, 0, 0, (style_ & fsBold) != 0 ? FW_BOLD : FW_NORMAL,
                                    (style_ & fsItalic) != 0, (style_ & fsUnderline) != 0, (style_ & fsStrikeOut) != 0,
                                    charset_, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                    face.c_str()));
    }
    // If GDI makes no font, a stock font stands in. It is not stored, so the next call tries
    // again.
    return handle_ ? handle_.get() : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

int TFont::TextHeight() const {
    platform::ScreenDC dc(::GetDC(nullptr));
    // Declared after dc, so it is destroyed before the device context is.
    SelectedObject font(dc.get(), Handle());
    SIZE size = {};
    ::GetTextExtentPoint32A(dc.get(), "0", 1, &size);
    return size.cy;
}

void TFont::Changed() {
    // Dropped before the notification, so a listener that asks for Handle gets the new font. Code
    // that keeps a handle must fetch it anew after a change.
    handle_.reset();
    if (OnChange)
        OnChange();
}

int ScreenPixelsPerInch() {
    platform::ScreenDC dc(::GetDC(nullptr));
    return ::GetDeviceCaps(dc.get(), LOGPIXELSY);
}

} // namespace classlib
