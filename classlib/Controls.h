// Windows of the class library: the one window procedure every window of ours shares, and the base
// of the controls placed on a form.
#pragma once

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/Graphics.h"
#include "platform/Handles.h"

#include <string>

namespace classlib {

class TForm;

// An object with a window of its own. Its window procedure is the library's single static one: it
// finds the object stored with the window at WM_NCCREATE and calls WndProc, and it is the one place
// where an exception from a handler is caught and shown in the error box, so none unwinds through
// Windows.
class TWinObject {
public:
    HWND Handle() const { return window_.get(); }
    bool HandleAllocated() const { return static_cast<bool>(window_); }

protected:
    TWinObject() = default;
    // Detaches before destroying: a window going away with its object gets no more messages.
    virtual ~TWinObject();
    TWinObject(const TWinObject&) = delete;
    TWinObject& operator=(const TWinObject&) = delete;

    // Registers className for this module with the library's window procedure; later calls for the
    // same name change nothing.
    static void RegisterWindowClass(const char* className, UINT style, HICON icon, HICON smallIcon = nullptr);
    // Creates the window of this object, of one of our classes or a system class (whose messages
    // do not pass through WndProc); raises EOutOfResources when the system refuses.
    void CreateWindowHandle(const char* className, const std::string& text, DWORD style, DWORD exStyle,
                            const RECT& bounds, HWND parent);
    void DestroyWindowHandle();

    virtual void WndProc(TMessage& message);
    void DefaultHandler(TMessage& message);

private:
    static LRESULT CALLBACK StandardWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

    platform::WindowHandle window_;
};

// A control on a form: a child window with a position, a size, a caption and a font, which is the
// form's font unless the control has its own (ParentFont false).
class TControl : public TComponent, public TWinObject {
public:
    TForm* Parent() const { return parent_; }
    void SetParent(TForm* parent) { parent_ = parent; }

    int Left() const { return bounds_.left; }
    int Top() const { return bounds_.top; }
    int Width() const { return bounds_.right - bounds_.left; }
    int Height() const { return bounds_.bottom - bounds_.top; }
    void SetBounds(int left, int top, int width, int height);

    const std::string& Caption() const { return caption_; }
    virtual void SetCaption(const std::string& caption);

    // The control's own font; changing it ends ParentFont.
    TFont& Font();
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool parentFont);
    // The font the control draws with.
    const TFont& DrawingFont() const;
    void SetFontColor(TColor color) { Font().SetColor(color); }

    // Left, Top, Width, Height, Caption, ParentFont and Font.*.
    void SetProperty(const std::string& property, const TPropertyValue& value) override;

    // Makes the control's window inside its form's window.
    virtual void CreateHandle() = 0;
    // Positions and sizes by multiplier / divisor; the font was scaled already.
    void ScaleBy(int multiplier, int divisor);
    // The form's window procedure passes WM_CTLCOLORSTATIC of this control's window here.
    virtual HBRUSH ControlColor(HDC dc);

protected:
    TControl();
    virtual void FontChanged();
    void Invalidate();
    RECT Bounds() const { return bounds_; }

private:
    TForm* parent_ = nullptr;
    RECT bounds_ = {};
    std::string caption_;
    TFont font_;
    bool parentFont_ = true;
};

} // namespace classlib
