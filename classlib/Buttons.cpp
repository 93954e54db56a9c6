#include "classlib/Buttons.h"

#include "classlib/Forms.h"

#include <windowsx.h>

namespace classlib {

namespace {

constexpr char kSpeedButtonClass[] = "TSpeedButton";
// Between the picture and the caption.
constexpr int kSpacing = 4;

class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window), dc_(::BeginPaint(window, &paint_)) {}
    ~PaintScope() { ::EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return dc_; }

private:
    HWND window_;
    PAINTSTRUCT paint_ = {};
    HDC dc_;
};

} // namespace

void TSpeedButton::SetFlat(bool flat) {
    flat_ = flat;
    Invalidate();
}

void TSpeedButton::LoadGlyph(const std::string& resourceName) {
    platform::BitmapHandle glyph(static_cast<HBITMAP>(
        ::LoadImageA(::GetModuleHandleA(nullptr), resourceName.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (!glyph)
        throw EReadError("No bitmap resource " + resourceName + " for the glyph of " + Name());
    glyph_ = std::move(glyph);
    Invalidate();
}

void TSpeedButton::Click() {
    if (OnClick)
        OnClick(this);
}

void TSpeedButton::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property == "Flat")
        SetFlat(value.AsBoolean(property));
    else if (property == "Glyph")
        LoadGlyph(value.AsString(property));
    else
        TControl::SetProperty(property, value);
}

void TSpeedButton::SetEvent(const std::string& event, TNotifyEvent handler, int line) {
    if (event == "OnClick")
        OnClick = std::move(handler);
    else
        TControl::SetEvent(event, std::move(handler), line);
}

void TSpeedButton::CreateHandle() {
    if (HandleAllocated() || Parent() == nullptr)
        return;
    RegisterWindowClass(kSpeedButtonClass, CS_HREDRAW | CS_VREDRAW, nullptr);
    CreateWindowHandle(kSpeedButtonClass, Caption(), WS_CHILD | WS_VISIBLE, 0, Bounds(), Parent()->Handle());
}

void TSpeedButton::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_PAINT: {
        PaintScope paint(Handle());
        Paint(paint.Dc());
        return;
    }
    case WM_ERASEBKGND:
        message.Result = 1; // WM_PAINT covers every pixel
        return;
    // Never SetFocus: the button is for the mouse, and the focus stays where it was.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ::SetCapture(Handle());
        tracking_ = true;
        SetPressed(true);
        return;
    case WM_MOUSEMOVE:
        if (tracking_) {
            SetPressed(PointerInside(message.LParam));
        } else if (!hot_) {
            hot_ = true;
            TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, Handle(), 0};
            ::TrackMouseEvent(&track);
            Invalidate();
        }
        return;
    case WM_MOUSELEAVE:
        hot_ = false;
        Invalidate();
        return;
    case WM_LBUTTONUP:
        if (tracking_) {
            const bool inside = PointerInside(message.LParam);
            ::ReleaseCapture(); // WM_CAPTURECHANGED ends tracking and lifts the button
            if (inside)
                Click();
        }
        return;
    case WM_CAPTURECHANGED:
        tracking_ = false;
        SetPressed(false);
        return;
    case BM_CLICK: // what accessibility tools and other programs send to press a button
        Click();
        return;
    default:
        DefaultHandler(message);
    }
}

void TSpeedButton::Paint(HDC dc) {
    RECT client = {};
    ::GetClientRect(Handle(), &client);
    ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    if (pressed_)
        ::DrawEdge(dc, &client, flat_ ? BDR_SUNKENOUTER : EDGE_SUNKEN, BF_RECT);
    else if (!flat_ || hot_)
        ::DrawEdge(dc, &client, flat_ ? BDR_RAISEDINNER : EDGE_RAISED, BF_RECT);

    SelectedObject font(dc, DrawingFont().Handle());
    const std::string& text = Caption();
    RECT textExtent = {0, 0, 0, 0};
    if (!text.empty())
        ::DrawTextA(dc, text.c_str(), -1, &textExtent, DT_SINGLELINE | DT_CALCRECT);

    BITMAP glyphInfo = {};
    if (glyph_)
        ::GetObjectA(glyph_.get(), sizeof glyphInfo, &glyphInfo);
    const int glyphWidth = glyphInfo.bmWidth;
    const int glyphHeight = glyphInfo.bmHeight < 0 ? -glyphInfo.bmHeight : glyphInfo.bmHeight;
    const int gap = glyphWidth > 0 && !text.empty() ? kSpacing : 0;
    const int contentWidth = glyphWidth + gap + (textExtent.right - textExtent.left);
    const int shift = pressed_ ? 1 : 0;
    const int left = (client.right - contentWidth) / 2 + shift;

    if (glyph_) {
        platform::MemoryDC source(::CreateCompatibleDC(dc));
        SelectedObject picture(source.get(), glyph_.get());
        const COLORREF transparent = ::GetPixel(source.get(), 0, glyphHeight - 1);
        // gdi32's own name for the function msimg32 forwards to: gdi32 is one of the system's known
        // libraries, which Windows never looks for in the program's folder; msimg32 is not.
        ::GdiTransparentBlt(dc, left, (client.bottom - glyphHeight) / 2 + shift, glyphWidth, glyphHeight, source.get(),
                            0, 0, glyphWidth, glyphHeight, transparent);
    }
    if (!text.empty()) {
        RECT textRect = {left + glyphWidth + gap, shift, client.right, client.bottom + shift};
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, ColorToRGB(DrawingFont().Color()));
        ::DrawTextA(dc, text.c_str(), -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    }
}

bool TSpeedButton::PointerInside(LPARAM position) const {
    RECT client = {};
    ::GetClientRect(Handle(), &client);
    const POINT point = {GET_X_LPARAM(position), GET_Y_LPARAM(position)};
    return ::PtInRect(&client, point) != FALSE;
}

void TSpeedButton::SetPressed(bool pressed) {
    if (pressed_ != pressed) {
        pressed_ = pressed;
        Invalidate();
    }
}

} // namespace classlib
