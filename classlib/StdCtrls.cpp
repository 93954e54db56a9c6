/*
 * Keeps a static control as large as its one line of text. Changes of caption, font or AutoSize,
 * the end of loading and the window's creation all lead to AdjustBoundsTo, which measures the text
 * and passes the size to SetBounds.
 */
#include "classlib/StdCtrls.h"

#include "classlib/Forms.h"

namespace classlib {

namespace {

constexpr char kStaticClass[] = "Static";
// DT_NOPREFIX matches SS_NOPREFIX in CreateHandle: without it "A&B" would be measured as two
// characters while the control shows three.
constexpr UINT kTextFormat = DT_LEFT | DT_SINGLELINE | DT_NOPREFIX;

} // namespace

void TLabel::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    AdjustBounds();
}

void TLabel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    Invalidate();
}

// The size comes first: the static control draws a new text at once, clipped to the size it has, and
// a longer text would stay cut until the thread next takes its messages.
void TLabel::SetCaption(const std::string& caption) {
    AdjustBoundsTo(caption);
    TControl::SetCaption(caption);
    Invalidate();
}

void TLabel::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property == "AutoSize")
        SetAutoSize(value.AsBoolean(property));
    else if (property == "Transparent")
        SetTransparent(value.AsBoolean(property));
    else
        TControl::SetProperty(property, value);
}

void TLabel::CreateHandle() {
    // An existing window is kept, and a child window needs its parent's handle.
    if (HandleAllocated() || Parent() == nullptr)
        return;
    CreateWindowHandle(kStaticClass, Caption(), WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, Bounds(),
                       Parent()->Handle());
    ::SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(DrawingFont().Handle()), FALSE);
    AdjustBounds();
}

void TLabel::Loaded() {
    TControl::Loaded();
    AdjustBounds();
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    AdjustBoundsTo(Caption());
}

void TLabel::AdjustBoundsTo(const std::string& text) {
    if (!autoSize_ || Loading())
        return;
    // The screen's context serves before the label has a window. Declared first, it outlives the
    // font selection.
    platform::ScreenDC dc(::GetDC(nullptr));
    SelectedObject font(dc.get(), DrawingFont().Handle());
    // DT_CALCRECT only grows this rectangle; a space stands in for empty text, keeping one line's
    // height.
    RECT extent = {0, 0, 0, 0};
    ::DrawTextA(dc.get(), text.empty() ? " " : text.c_str(), -1, &extent, kTextFormat | DT_CALCRECT);
    SetBounds(Left(), Top(), extent.right - extent.left, extent.bottom - extent.top);
}

} // namespace classlib
