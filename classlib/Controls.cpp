#include "classlib/Controls.h"

#include "classlib/Application.h"
#include "classlib/Forms.h"

namespace classlib {

TWinObject::~TWinObject() {
    if (window_)
        ::SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
}

void TWinObject::RegisterWindowClass(const char* className, UINT style, HICON icon, HICON smallIcon) {
    const HINSTANCE instance = ::GetModuleHandleA(nullptr);
    WNDCLASSEXA existing = {};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExA(instance, className, &existing))
        return;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = &TWinObject::StandardWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = className;
    if (!::RegisterClassExA(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw EOutOfResources(std::string("Cannot register the window class ") + className);
}

void TWinObject::CreateWindowHandle(const char* className, const std::string& text, DWORD style, DWORD exStyle,
                                    const RECT& bounds, HWND parent) {
    // For our own classes the window procedure takes ownership of the handle at WM_NCCREATE, so
    // messages sent during creation already find it; a system class's window is taken here.
    const HWND window =
        ::CreateWindowExA(exStyle, className, text.c_str(), style, bounds.left, bounds.top, bounds.right - bounds.left,
                          bounds.bottom - bounds.top, parent, nullptr, ::GetModuleHandleA(nullptr), this);
    if (window == nullptr)
        throw EOutOfResources(std::string("Cannot create a window of class ") + className);
    if (!window_)
        window_.reset(window);
}

void TWinObject::DestroyWindowHandle() {
    window_.reset();
}

void TWinObject::WndProc(TMessage& message) {
    DefaultHandler(message);
}

void TWinObject::DefaultHandler(TMessage& message) {
    message.Result = ::DefWindowProcA(Handle(), message.Msg, message.WParam, message.LParam);
}

LRESULT CALLBACK TWinObject::StandardWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* object = static_cast<TWinObject*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
        object->window_.reset(window);
    }
    auto* object = reinterpret_cast<TWinObject*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (object == nullptr)
        return ::DefWindowProcA(window, msg, wParam, lParam);

    TMessage message = {msg, wParam, lParam, 0};
    try {
        object->WndProc(message);
    } catch (...) {
        Application.HandleException();
        message.Result = 0;
    }
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        object->window_.release();
    }
    return message.Result;
}

TControl::TControl() {
    font_.OnChange = [this] {
        parentFont_ = false;
        FontChanged();
    };
}

void TControl::SetBounds(int left, int top, int width, int height) {
    bounds_ = {left, top, left + width, top + height};
    if (HandleAllocated())
        ::SetWindowPos(Handle(), nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (HandleAllocated())
        ::SetWindowTextA(Handle(), caption_.c_str());
}

TFont& TControl::Font() {
    return font_;
}

void TControl::SetParentFont(bool parentFont) {
    if (parentFont && parent_ != nullptr) {
        // Taking the form's font into our own would end ParentFont again.
        auto onChange = std::move(font_.OnChange);
        font_.Assign(parent_->Font());
        font_.OnChange = std::move(onChange);
    }
    parentFont_ = parentFont;
    FontChanged();
}

const TFont& TControl::DrawingFont() const {
    return parentFont_ && parent_ != nullptr ? parent_->Font() : font_;
}

void TControl::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property == "Left") {
        SetBounds(value.AsInteger(property), Top(), Width(), Height());
    } else if (property == "Top") {
        SetBounds(Left(), value.AsInteger(property), Width(), Height());
    } else if (property == "Width") {
        SetBounds(Left(), Top(), value.AsInteger(property), Height());
    } else if (property == "Height") {
        SetBounds(Left(), Top(), Width(), value.AsInteger(property));
    } else if (property == "Caption") {
        SetCaption(value.AsString(property));
    } else if (property == "ParentFont") {
        SetParentFont(value.AsBoolean(property));
    } else if (!font_.SetProperty(property, value)) {
        TComponent::SetProperty(property, value);
    }
}

void TControl::ScaleBy(int multiplier, int divisor) {
    SetBounds(::MulDiv(Left(), multiplier, divisor), ::MulDiv(Top(), multiplier, divisor),
              ::MulDiv(Width(), multiplier, divisor), ::MulDiv(Height(), multiplier, divisor));
}

// Forms paint nothing but their colour, so the form's brush is what shows through a transparent
// label, and controls have no colour of their own (they take the form's). Painting the background,
// rather than leaving it hollow, also wipes a longer previous text.
HBRUSH TControl::ControlColor(HDC dc) {
    ::SetTextColor(dc, ColorToRGB(DrawingFont().Color()));
    ::SetBkMode(dc, TRANSPARENT);
    return parent_ != nullptr ? parent_->BackgroundBrush() : ::GetSysColorBrush(COLOR_BTNFACE);
}

void TControl::FontChanged() {
    if (HandleAllocated())
        ::SendMessageA(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(DrawingFont().Handle()), FALSE);
    Invalidate();
}

void TControl::Invalidate() {
    if (HandleAllocated())
        ::InvalidateRect(Handle(), nullptr, TRUE);
}

} // namespace classlib
