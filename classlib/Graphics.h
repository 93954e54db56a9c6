// Colours and fonts, as form descriptions name them.
#pragma once

#include <windows.h>

#include "classlib/Classes.h"
#include "platform/Handles.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace classlib {

// A colour: 0x00BBGGRR, or a system colour as 0x80000000 plus its COLOR_ index, so that it follows the
// user's scheme.
using TColor = std::uint32_t;

constexpr TColor kSystemColor = 0x80000000u;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clBtnFace = kSystemColor | COLOR_BTNFACE;
constexpr TColor clBtnText = kSystemColor | COLOR_BTNTEXT;
constexpr TColor clWindow = kSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = kSystemColor | COLOR_WINDOWTEXT;

COLORREF ColorToRGB(TColor color);
// A colour named as in a form description (clBtnFace) or given as a number.
TColor ColorFromValue(const TPropertyValue& value, const std::string& property);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

class TFont {
public:
    TFont() = default;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    // Code page 949, as every text of ours.
    const std::string& Name() const { return name_; }
    int Height() const { return height_; } // negative: the characters' height in pixels
    TColor Color() const { return color_; }

    void SetName(const std::string& name);
    void SetHeight(int height);
    void SetCharset(BYTE charset);
    void SetColor(TColor color);
    void SetStyle(unsigned style);
    void Assign(const TFont& source);

    // Sets Font.Name, Font.Height, Font.Charset, Font.Color or Font.Style from a description; false
    // for any other property.
    bool SetProperty(const std::string& property, const TPropertyValue& value);

    // Made on first use and remade after a change.
    HFONT Handle() const;
    // The height of the text "0" in this font on the screen, in pixels.
    int TextHeight() const;

    // Called after each change.
    std::function<void()> OnChange;

private:
    void Changed();

    std::string name_ = "MS Sans Serif";
    int height_ = -11;
    BYTE charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    unsigned style_ = 0;
    mutable platform::FontHandle handle_;
};

// Selects an object into a device context for one scope and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~SelectedObject() { ::SelectObject(dc_, previous_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// Pixels per logical inch of the screen.
int ScreenPixelsPerInch();

} // namespace classlib
