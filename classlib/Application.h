// The application object: owner of the forms, the message loop and the standard error box.
#pragma once

#include <windows.h>

#include "classlib/Controls.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace classlib {

class TForm;

// The application's own window is hidden until the main form is first shown, and has no size: it
// carries the program's taskbar button and title, owns the forms and the message boxes, and is the
// window that is minimised and restored for the whole application.
class TApplication : public TWinObject {
public:
    TApplication();
    ~TApplication() override;

    // Creates the application's window. Nothing of the application exists on screen before.
    void Initialize();

    void SetTitle(const std::string& title);
    // The icon resource MAINICON of the program, or the system's default.
    HICON Icon() const;
    // MAINICON at the size of a title bar, or null without it. Registering a window class with the
    // large icon alone has the system make this one by reading the resource again, each time: under
    // Wine nearly 2 ms per class, twice before the confirmation can show.
    HICON SmallIcon() const;

    // Constructs a form (its description read, OnCreate run) and creates its window, still hidden.
    // The first form becomes the main form. The application owns the form.
    template <class TFormClass>
    void CreateForm(TFormClass*& reference) {
        auto form = std::make_unique<TFormClass>();
        reference = form.get();
        AddForm(std::move(form));
    }
    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and takes messages until the application is terminated.
    void Run();
    // Takes one message, waiting for one when none is there.
    void HandleMessage();
    // Handles every message waiting in this thread's queue, then returns. A quit message is not
    // acted on here: it only marks the application as terminated, and the message loop ends.
    void ProcessMessages();
    bool Terminated() const { return terminated_; }
    // Asks the message loop to end (a quit message); the main form closing does this.
    void Terminate();

    void Minimize();
    // Acts only when the application is minimised: brings it back with its forms as they were,
    // the stay-on-top forms on top again and the focus where it was.
    void Restore();
    void ShowApplicationWindow();

    // A message box owned by the application's window, or by a visible stay-on-top form (the main
    // form first) so that the form cannot cover it. While it is up the forms are disabled.
    int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags);
    // The error box: the message (with a full stop added when its last character sorts after '.'),
    // the application's title as caption, a stop icon and OK.
    void ShowException(const std::string& message);
    // For a catch block: shows the exception being handled in the error box. Never throws.
    void HandleException() noexcept;

protected:
    void WndProc(TMessage& message) override;

private:
    void AddForm(std::unique_ptr<TForm> form);
    bool ProcessMessage(MSG& msg);
    void RestoreTopMosts();

    std::string title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    HWND focusBeforeMinimize_ = nullptr;
    bool terminated_ = false;
};

// The one application object of the program.
extern TApplication Application;

// The error box's text for an error message: a full stop is added when the last character sorts
// after '.'.
std::string ErrorBoxText(const std::string& message);

} // namespace classlib
