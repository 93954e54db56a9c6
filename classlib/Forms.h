// The form: a top-level window built from a stored form description.
#pragma once

#include "classlib/Controls.h"

#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace classlib {

enum class TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum class TFormStyle { fsNormal, fsStayOnTop };
enum class TPosition { poDesigned, poScreenCenter };

// A form's window is registered under the form's class name. A derived form publishes the names
// its description may use (its component fields and its handlers) and then calls InitForm, which
// reads the description, binds every event entry to a handler by name (an unknown name fails the
// load), scales for the screen, and runs OnCreate. The window itself is made later, hidden, by
// HandleNeeded. The form owns the components its description creates.
class TForm : public TComponent, public TWinObject {
public:
    ~TForm() override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    TColor Color() const { return color_; }
    HBRUSH BackgroundBrush() const;
    int Left() const { return left_; }
    int Top() const { return top_; }
    TFormStyle FormStyle() const { return formStyle_; }
    int TextHeight() const { return textHeight_; }

    // Creates the window, still hidden, with the windows of its controls.
    void HandleNeeded();
    // Makes the form visible. OnShow runs first, while the window is still hidden; an exception from
    // it goes to the error box and the window is shown all the same. A form placed at the screen's
    // centre is centred before it is first shown.
    void Show();
    void Hide();
    // The main form ends the application; any other form is hidden.
    void Close();

    void SetProperty(const std::string& property, const TPropertyValue& value) override;
    void SetEvent(const std::string& event, TNotifyEvent handler, int line) override;

protected:
    explicit TForm(std::string className);

    template <class TField>
    void Publish(const std::string& name, TField*& field) {
        fields_[name] = [&field](TComponent* component) {
            auto* typed = dynamic_cast<TField*>(component);
            if (typed != nullptr)
                field = typed;
            return typed != nullptr;
        };
    }
    template <class TFormClass>
    void Publish(const std::string& name, void (TFormClass::*handler)(TObject*)) {
        handlers_[name] = [this, handler](TObject* sender) { (static_cast<TFormClass*>(this)->*handler)(sender); };
    }
    // A message method: runs for every message msg that reaches the window, in place of the default.
    template <class TFormClass>
    void Message(UINT msg, void (TFormClass::*method)(TMessage&)) {
        messages_[msg] = [this, method](TMessage& message) { (static_cast<TFormClass*>(this)->*method)(message); };
    }

    // Reads the description stored as the program's RCDATA resource named after the class.
    void InitForm();
    // Reads the description from text (UTF-8).
    void InitForm(std::string_view description);

    void WndProc(TMessage& message) override;

private:
    void ReadDescription(std::string_view description);
    void ScaleForScreen();
    void DoShow();
    DWORD WindowStyle() const;
    DWORD WindowExStyle() const;
    TControl* FindControl(HWND window) const;

    std::string className_;
    std::string caption_;
    TFont font_;
    TColor color_ = clBtnFace;
    mutable platform::BrushHandle brush_;
    int left_ = 0;
    int top_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    TBorderStyle borderStyle_ = TBorderStyle::bsSizeable;
    unsigned borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TFormStyle formStyle_ = TFormStyle::fsNormal;
    TPosition position_ = TPosition::poDesigned;
    int pixelsPerInch_ = 96;
    int textHeight_ = 13;
    bool shownOnce_ = false;
    bool showing_ = false; // inside Show, before the window is visible

    std::vector<std::unique_ptr<TComponent>> components_;
    std::vector<TControl*> controls_;
    std::map<std::string, std::function<bool(TComponent*)>> fields_;
    std::map<std::string, TNotifyEvent> handlers_;
    std::map<UINT, std::function<void(TMessage&)>> messages_;
};

} // namespace classlib
