#include "classlib/Application.h"

#include "classlib/Forms.h"

namespace classlib {

namespace {

constexpr char kApplicationWindowClass[] = "TApplication";
constexpr char kMainIconName[] = "MAINICON";
constexpr char kUnknownError[] = "Unknown error";

std::string ModuleBaseName() {
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name = path;
    name = name.substr(name.find_last_of("\\/") + 1);
    return name.substr(0, name.find_last_of('.'));
}

} // namespace

TApplication Application;

std::string ErrorBoxText(const std::string& message) {
    // Bytes compare unsigned: the trail byte of a Korean character sorts after '.', as it should.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

TApplication::TApplication() : title_(ModuleBaseName()) {}

TApplication::~TApplication() {
    mainForm_ = nullptr;
    forms_.clear();
}

void TApplication::Initialize() {
    if (HandleAllocated())
        return;
    RegisterWindowClass(kApplicationWindowClass, 0, Icon(), SmallIcon());
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2;
    CreateWindowHandle(kApplicationWindowClass, title_,
                       WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0, RECT{x, y, x, y},
                       nullptr);
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
    if (HandleAllocated())
        ::SetWindowTextA(Handle(), title_.c_str());
}

HICON TApplication::Icon() const {
    if (HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), kMainIconName))
        return icon;
    return ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
}

HICON TApplication::SmallIcon() const {
    return static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), kMainIconName, IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                           LR_SHARED));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
    TForm* created = form.get();
    forms_.push_back(std::move(form));
    if (mainForm_ == nullptr)
        mainForm_ = created;
    created->HandleNeeded();
}

void TApplication::Run() {
    if (mainForm_ == nullptr)
        return;
    mainForm_->Show();
    while (!terminated_)
        HandleMessage();
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return true;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
    return true;
}

void TApplication::HandleMessage() {
    MSG msg;
    if (!ProcessMessage(msg))
        ::WaitMessage();
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (ProcessMessage(msg)) {
    }
}

void TApplication::Terminate() {
    ::PostQuitMessage(0);
}

void TApplication::ShowApplicationWindow() {
    if (HandleAllocated() && !::IsWindowVisible(Handle()))
        ::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TApplication::Minimize() {
    if (!HandleAllocated() || ::IsIconic(Handle()))
        return;
    focusBeforeMinimize_ = ::GetFocus();
    ::ShowOwnedPopups(Handle(), FALSE);
    ::ShowWindow(Handle(), SW_MINIMIZE);
}

void TApplication::Restore() {
    if (!HandleAllocated() || !::IsIconic(Handle()))
        return;
    ::SetActiveWindow(Handle());
    ::ShowWindow(Handle(), SW_RESTORE);
    ::ShowOwnedPopups(Handle(), TRUE);
    RestoreTopMosts();
    if (focusBeforeMinimize_ != nullptr && ::IsWindow(focusBeforeMinimize_))
        ::SetFocus(focusBeforeMinimize_);
    else if (mainForm_ != nullptr && ::IsWindowVisible(mainForm_->Handle()))
        ::SetFocus(mainForm_->Handle());
    focusBeforeMinimize_ = nullptr;
}

void TApplication::RestoreTopMosts() {
    for (const auto& form : forms_)
        if (form->FormStyle() == TFormStyle::fsStayOnTop && ::IsWindowVisible(form->Handle()))
            ::SetWindowPos(form->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

int TApplication::ShowMessageBox(const std::string& text, const std::string& caption, UINT flags) {
    // A box lies above its owner. Owned by the application's window alone it would lie below a
    // stay-on-top form, which covers the screen's centre as the box does; and under Wine a form
    // owned by another window cannot be taken out of the stay-on-top band for the time of the box.
    HWND owner = Handle();
    std::vector<HWND> disabled;
    for (const auto& form : forms_) {
        const HWND window = form->Handle();
        if (window == nullptr || !::IsWindowVisible(window))
            continue;
        if (form->FormStyle() == TFormStyle::fsStayOnTop && (owner == Handle() || form.get() == mainForm_))
            owner = window;
        if (::IsWindowEnabled(window)) {
            ::EnableWindow(window, FALSE);
            disabled.push_back(window);
        }
    }
    const int answer = ::MessageBoxA(owner, text.c_str(), caption.c_str(), flags);
    for (HWND window : disabled)
        if (::IsWindow(window))
            ::EnableWindow(window, TRUE);
    return answer;
}

void TApplication::ShowException(const std::string& message) {
    ShowMessageBox(ErrorBoxText(message), title_, MB_OK | MB_ICONERROR);
}

void TApplication::HandleException() noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            ShowException(error.what());
        } catch (...) {
            ShowException(kUnknownError);
        }
    } catch (...) {
        // Nothing more can be shown; the window procedure must return.
    }
}

void TApplication::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_SYSCOMMAND: // from the taskbar button's menu
        switch (message.WParam & 0xFFF0) {
        case SC_MINIMIZE:
            Minimize();
            return;
        case SC_RESTORE:
            Restore();
            return;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        if (mainForm_ != nullptr)
            mainForm_->Close();
        return;
    case WM_SETFOCUS: // the window has no size: whoever activates it means the main form
        if (mainForm_ != nullptr && ::IsWindowVisible(mainForm_->Handle()) && ::IsWindowEnabled(mainForm_->Handle()))
            ::SetFocus(mainForm_->Handle());
        return;
    default:
        break;
    }
    DefaultHandler(message);
}

} // namespace classlib
