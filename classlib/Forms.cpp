/*
 * Builds a top-level window from a stored description and then answers its messages. InitForm
 * parses the text, creates and binds the components, scales everything for the screen and runs
 * OnCreate; the form's window is made only by HandleNeeded, which Show calls. After that WndProc
 * offers each message to the registered message methods, handles a few itself and passes the
 * others to the default. The border, icon and size fields are read when the window is created, so
 * a later change does not alter an existing window.
 */
#include "classlib/Forms.h"

#include "classlib/Application.h"
#include "classlib/Buttons.h"
#include "classlib/ExtCtrls.h"
#include "classlib/FormReader.h"
#include "classlib/StdCtrls.h"

namespace classlib {

namespace {

constexpr std::array kBorderStyles = {
    TIdentifier<TBorderStyle>{"bsNone", TBorderStyle::bsNone},
    TIdentifier<TBorderStyle>{"bsSingle", TBorderStyle::bsSingle},
    TIdentifier<TBorderStyle>{"bsSizeable", TBorderStyle::bsSizeable},
    TIdentifier<TBorderStyle>{"bsDialog", TBorderStyle::bsDialog},
};

constexpr std::array kBorderIcons = {
    TIdentifier<unsigned>{"biSystemMenu", biSystemMenu},
    TIdentifier<unsigned>{"biMinimize", biMinimize},
    TIdentifier<unsigned>{"biMaximize", biMaximize},
    TIdentifier<unsigned>{"biHelp", biHelp},
};

constexpr std::array kFormStyles = {
    TIdentifier<TFormStyle>{"fsNormal", TFormStyle::fsNormal},
    TIdentifier<TFormStyle>{"fsStayOnTop", TFormStyle::fsStayOnTop},
};

constexpr std::array kPositions = {
    TIdentifier<TPosition>{"poDesigned", TPosition::poDesigned},
    TIdentifier<TPosition>{"poScreenCenter", TPosition::poScreenCenter},
};

// The component classes a description may name. A further class needs a branch here, and each
// component also needs a published field in the derived form.
std::unique_ptr<TComponent> NewComponent(const std::string& className, int line) {
    if (className == "TLabel")
        return std::make_unique<TLabel>();
    if (className == "TSpeedButton")
        return std::make_unique<TSpeedButton>();
    if (className == "TTimer")
        return std::make_unique<TTimer>();
    throw EReadError(line, "unknown component class " + className);
}

// Both conditions count: OnShow = FormShow is an event, while OnShow = 'x' goes to SetProperty
// like any other property. An ordinary property whose name starts with "On" could not take an
// identifier as its value.
bool IsEvent(const std::string& property, const TPropertyValue& value) {
    return property.rfind("On", 0) == 0 && value.kind == TPropertyValue::Kind::Identifier;
}

} // namespace

TForm::TForm(std::string className) : className_(std::move(className)) {
    // Runs at each change of the form's font and renews it in the controls that follow the form; a
    // control with a font of its own is left alone.
    font_.OnChange = [this] {
        for (TControl* control : controls_)
            if (control->ParentFont())
                control->SetParentFont(true);
    };
}

TForm::~TForm() {
    // The controls' windows go with the form's window; their objects go first, while it still exists.
    controls_.clear();
    // controls_ holds plain pointers to these objects, so it has to be emptied before them.
    components_.clear();
}

void TForm::SetCaption(const std::string& caption) {
    caption_ = caption;
    if (HandleAllocated())
        ::SetWindowTextA(Handle(), caption_.c_str());
}

HBRUSH TForm::BackgroundBrush() const {
    // For a system colour the low byte is the index Windows knows it by. Such a brush belongs to
    // the system and must not be deleted, so it is never stored in brush_. A brush for a plain
    // colour is made at first use and kept until Color is set again.
    if ((color_ & kSystemColor) != 0)
        return ::GetSysColorBrush(static_cast<int>(color_ & 0xFF));
    if (!brush_)
        brush_.reset(::CreateSolidBrush(color_));
    return brush_.get();
}

void TForm::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property == "Left") {
        left_ = value.AsInteger(property);
    } else if (property == "Top") {
        top_ = value.AsInteger(property);
    } else if (property == "ClientWidth") {
        clientWidth_ = value.AsInteger(property);
    } else if (property == "ClientHeight") {
        clientHeight_ = value.AsInteger(property);
    } else if (property == "Caption") {
        SetCaption(value.AsString(property));
    } else if (property == "Color") {
        color_ = ColorFromValue(value, property);
        brush_.reset();
    } else if (property == "BorderStyle") {
        borderStyle_ = value.AsIdentifier(property, kBorderStyles);
    } else if (property == "BorderIcons") {
        borderIcons_ = value.AsFlags(property, kBorderIcons);
    } else if (property == "FormStyle") {
        formStyle_ = value.AsIdentifier(property, kFormStyles);
    } else if (property == "Position") {
        position_ = value.AsIdentifier(property, kPositions);
    } else if (property == "PixelsPerInch") {
        pixelsPerInch_ = value.AsInteger(property);
        if (pixelsPerInch_ <= 0)
            value.Invalid(property);
    } else if (property == "TextHeight") {
        textHeight_ = value.AsInteger(property);
        if (textHeight_ <= 0)
            value.Invalid(property);
    } else if (property == "OldCreateOrder") {
        // OnCreate always runs once the whole description is read; the old order is not offered.
        if (value.AsBoolean(property))
            value.Invalid(property);
    } else if (!font_.SetProperty(property, value)) {
        TComponent::SetProperty(property, value);
    }
}

void TForm::SetEvent(const std::string& event, TNotifyEvent handler, int line) {
    if (event == "OnCreate")
        OnCreate = std::move(handler);
    else if (event == "OnShow")
        OnShow = std::move(handler);
    else
        TComponent::SetEvent(event, std::move(handler), line);
}

void TForm::InitForm() {
    const HMODULE module = ::GetModuleHandleA(nullptr);
    const HRSRC resource = ::FindResourceA(module, className_.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    const HGLOBAL loaded = resource != nullptr ? ::LoadResource(module, resource) : nullptr;
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr)
        throw EReadError("No form description " + className_ + " among the program's resources");
    // The view points straight into the resource, which stays in memory as long as the module is
    // loaded, so there is nothing to copy or free.
    InitForm(std::string_view(static_cast<const char*>(data), ::SizeofResource(module, resource)));
}

// OnCreate comes last, so the handler finds its component fields set and positions already scaled.
void TForm::InitForm(std::string_view description) {
    ReadDescription(description);
    ScaleForScreen();
    if (OnCreate)
        OnCreate(this);
}

// Creates the components in the order of the text, applies their properties, then those of the
// form, and calls Loaded on all of them at the end. An error on the way leaves by EReadError,
// before any Loaded call has been made.
void TForm::ReadDescription(std::string_view description) {
    const TObjectDescription root = ParseFormDescription(description);
    if (root.className != className_)
        throw EReadError(root.line, "the description is of " + root.className + ", not of " + className_);

    // BeginLoading comes before the first property, so a component can hold back work until
    // Loaded; a timer, for one, does not start with half of its settings.
    const auto apply = [this](TComponent& component, const TObjectDescription& object) {
        component.BeginLoading();
        for (const auto& [property, value] : object.properties) {
            if (!IsEvent(property, value)) {
                component.SetProperty(property, value);
                continue;
            }
            const auto handler = handlers_.find(value.text);
            if (handler == handlers_.end())
                throw EReadError(value.line, "no handler " + value.text + " for " + object.name + "." + property);
            component.SetEvent(property, handler->second, value.line);
        }
    };

    SetName(root.name);
    for (const auto& object : root.children) {
        // Components sit directly on the form; the parser accepts deeper nesting, but it is
        // refused here.
        if (!object.children.empty())
            throw EReadError(object.children.front().line, object.name + " cannot hold components");
        auto component = NewComponent(object.className, object.line);
        component->SetName(object.name);
        const auto field = fields_.find(object.name);
        // The published setter stores the pointer in the derived form's field and returns false if
        // the class does not match, so a TLabel cannot land in a TTimer field. The pointer stays
        // valid when ownership moves to components_ below, because the object itself does not
        // move.
        if (field == fields_.end() || !field->second(component.get()))
            throw EReadError(object.line, "no field " + object.name + " of class " + object.className);
        if (auto* control = dynamic_cast<TControl*>(component.get())) {
            // Done before the properties are applied, so a control already has its form while it
            // reads them.
            control->SetParent(this);
            controls_.push_back(control);
        }
        components_.push_back(std::move(component));
        apply(*components_.back(), object);
    }
    // The form's own entries are applied after its children, so a Font entry runs OnChange with
    // controls_ already filled and reaches the controls that follow the form's font.
    apply(*this, root);

    for (const auto& component : components_)
        component->Loaded();
    Loaded();
}

void TForm::ScaleForScreen() {
    // On a screen of another resolution fonts follow the resolution, and positions and sizes follow
    // the height of the form's text, so the controls keep their places around the texts.
    const int screen = ScreenPixelsPerInch();
    // No scaling when the resolution is the one the form was designed for, or when the screen
    // reports none.
    if (screen == pixelsPerInch_ || screen <= 0)
        return;
    // Going from 96 to 120 pixels per inch makes a height of -11 into -14. OnChange hands the new
    // font to the controls that follow it, so the loop below must skip them or they would be
    // scaled twice.
    font_.SetHeight(::MulDiv(font_.Height(), screen, pixelsPerInch_));
    for (TControl* control : controls_)
        if (!control->ParentFont())
            control->Font().SetHeight(::MulDiv(control->Font().Height(), screen, pixelsPerInch_));
    // Measured with the scaled font, so this has to follow SetHeight. If the text grows from 13 to
    // 16, a client width of 400 becomes 492.
    const int textHeight = font_.TextHeight();
    for (TControl* control : controls_)
        control->ScaleBy(textHeight, textHeight_);
    clientWidth_ = ::MulDiv(clientWidth_, textHeight, textHeight_);
    clientHeight_ = ::MulDiv(clientHeight_, textHeight, textHeight_);
    // The new measures become the base, so a second call on the same screen changes nothing.
    pixelsPerInch_ = screen;
    textHeight_ = textHeight;
}

DWORD TForm::WindowStyle() const {
    DWORD style = WS_CLIPCHILDREN;
    switch (borderStyle_) {
    case TBorderStyle::bsNone:
        // A form without a border gets no caption, and the border icons do not matter to it.
        return style | WS_POPUP;
    case TBorderStyle::bsSingle:
        style |= WS_CAPTION;
        break;
    case TBorderStyle::bsSizeable:
        style |= WS_CAPTION | WS_THICKFRAME;
        break;
    case TBorderStyle::bsDialog:
        style |= WS_CAPTION | WS_DLGFRAME;
        break;
    }
    // Windows shows the minimise and maximise boxes only beside a system menu, so they are not set
    // without one. A dialog gets neither, whatever its icons say.
    if ((borderIcons_ & biSystemMenu) != 0) {
        style |= WS_SYSMENU;
        if (borderStyle_ != TBorderStyle::bsDialog && (borderIcons_ & biMinimize) != 0)
            style |= WS_MINIMIZEBOX;
        if (borderStyle_ != TBorderStyle::bsDialog && (borderIcons_ & biMaximize) != 0)
            style |= WS_MAXIMIZEBOX;
    }
    return style;
}

DWORD TForm::WindowExStyle() const {
    DWORD exStyle = 0;
    if (borderStyle_ == TBorderStyle::bsDialog)
        exStyle |= WS_EX_DLGMODALFRAME;
    if (formStyle_ == TFormStyle::fsStayOnTop)
        exStyle |= WS_EX_TOPMOST;
    return exStyle;
}

void TForm::HandleNeeded() {
    if (HandleAllocated())
        return;
    RegisterWindowClass(className_.c_str(), CS_DBLCLKS, Application.Icon(), Application.SmallIcon());
    // The description gives the client size, but a window is created by its outer size. With a
    // frame of 8 and a top of 31, a 400 by 300 client becomes (-8, -31, 408, 308); the offset then
    // moves the outer corner to left_ and top_, so for 100 and 50 the window spans (100, 50) to
    // (516, 389).
    RECT bounds = {0, 0, clientWidth_, clientHeight_};
    ::AdjustWindowRectEx(&bounds, WindowStyle(), FALSE, WindowExStyle());
    ::OffsetRect(&bounds, left_ - bounds.left, top_ - bounds.top);
    // Owned by the application's window: the form has no taskbar button of its own, and it is hidden
    // and shown with the application when that is minimised and restored.
    CreateWindowHandle(className_.c_str(), caption_, WindowStyle(), WindowExStyle(), bounds, Application.Handle());
    // The form's window must exist by now to be the parent of these.
    for (TControl* control : controls_)
        control->CreateHandle();
}

void TForm::Show() {
    HandleNeeded();
    if (Application.MainForm() == this)
        Application.ShowApplicationWindow();
    // Centred once only, so a form the user has moved stays there when it is shown again. On a
    // screen 1920 wide a window of 416 gets a left of 752.
    if (!shownOnce_ && position_ == TPosition::poScreenCenter) {
        RECT window = {};
        ::GetWindowRect(Handle(), &window);
        const int width = window.right - window.left;
        const int height = window.bottom - window.top;
        left_ = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        top_ = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        ::SetWindowPos(Handle(), nullptr, left_, top_, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    shownOnce_ = true;
    // The window procedure runs OnShow at WM_SHOWWINDOW, which arrives before the window is visible.
    showing_ = true;
    ::ShowWindow(Handle(), SW_SHOWNORMAL);
    // WndProc clears the flag when OnShow runs, but a window that is already visible gets no
    // WM_SHOWWINDOW, so it is cleared here as well.
    showing_ = false;
}

void TForm::Hide() {
    if (HandleAllocated())
        ::ShowWindow(Handle(), SW_HIDE);
}

void TForm::Close() {
    if (Application.MainForm() == this)
        Application.Terminate();
    else
        Hide();
}

void TForm::DoShow() {
    if (OnShow)
        OnShow(this);
}

// Gives null for a window that is not one of the form's controls; its colour message then takes
// the default path.
TControl* TForm::FindControl(HWND window) const {
    for (TControl* control : controls_)
        if (control->Handle() == window)
            return control;
    return nullptr;
}

void TForm::WndProc(TMessage& message) {
    // A message method comes before everything below, so one registered for WM_CLOSE keeps Close
    // from running unless it calls it. It must set Result itself where Windows expects an answer.
    if (const auto method = messages_.find(message.Msg); method != messages_.end()) {
        method->second(message);
        return;
    }
    switch (message.Msg) {
    case WM_SHOWWINDOW:
        // Only Show runs OnShow. Windows also shows the form when its owner is restored, and that
        // must not ask the user again.
        if (message.WParam != 0 && showing_) {
            // Cleared before the handler runs, so another WM_SHOWWINDOW sent by Windows during
            // OnShow does not start it a second time.
            showing_ = false;
            DoShow();
        }
        break;
    case WM_CLOSE: // the close box, the system menu, Alt+F4
        Close();
        return;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of the command itself, so 0xF022 must still count as
        // SC_MINIMIZE, 0xF020. Minimising the main form minimises the application instead.
        if ((message.WParam & 0xFFF0) == SC_MINIMIZE && Application.MainForm() == this) {
            Application.Minimize();
            return;
        }
        break;
    case WM_ERASEBKGND: {
        RECT client = {};
        ::GetClientRect(Handle(), &client);
        ::FillRect(reinterpret_cast<HDC>(message.WParam), &client, BackgroundBrush());
        // Tells Windows that the background is done and needs no further erasing.
        message.Result = 1;
        return;
    }
    case WM_CTLCOLORSTATIC:
        if (TControl* control = FindControl(reinterpret_cast<HWND>(message.LParam))) {
            // The answer to this message is the brush Windows paints the control's background
            // with.
            message.Result = reinterpret_cast<LRESULT>(control->ControlColor(reinterpret_cast<HDC>(message.WParam)));
            return;
        }
        break;
    default:
        break;
    }
    DefaultHandler(message);
}

} // namespace classlib
