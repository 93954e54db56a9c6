// A small form for the class library's tests: a label, a speed button and a timer from a stored
// description, with handlers that count their calls and can be given work to do.
#pragma once

#include "classlib/Application.h"
#include "classlib/Buttons.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testform {

// Like a real form's description, with a few values changed so that defaults cannot pass for them.
inline const std::string_view kDescription = reinterpret_cast<const char*>(u8R"(object frmTest: TTestForm
  Left = 20
  Top = 30
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSingle
  ClientHeight = 90
  ClientWidth = 300
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  FormStyle = fsStayOnTop
  OldCreateOrder = False
  Position = poScreenCenter
  OnCreate = FormCreate
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object Label1: TLabel
    Left = 30
    Top = 20
    Width = 37
    Height = 12
    Caption = 'Label1'
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWindowText
    Font.Height = -12
    Font.Name = '굴림'
    Font.Style = []
    ParentFont = False
    Transparent = True
  end
  object sbGo: TSpeedButton
    Left = 180
    Top = 50
    Width = 100
    Height = 30
    Caption = '닫 기'
    Glyph = 'TESTGLYPH'
    OnClick = sbGoClick
  end
  object tmrTick: TTimer
    Enabled = False
    Interval = 50
    OnTimer = tmrTickTimer
  end
end
)");

class TTestForm : public classlib::TForm {
public:
    explicit TTestForm(std::string_view description = kDescription) : TForm("TTestForm") {
        Publish("Label1", Label1);
        Publish("sbGo", sbGo);
        Publish("tmrTick", tmrTick);
        Publish("FormCreate", &TTestForm::FormCreate);
        Publish("FormShow", &TTestForm::FormShow);
        Publish("sbGoClick", &TTestForm::sbGoClick);
        Publish("tmrTickTimer", &TTestForm::tmrTickTimer);
        Message(WM_APP + 1, &TTestForm::WMTest);
        InitForm(description);
    }

    classlib::TLabel* Label1 = nullptr;
    classlib::TSpeedButton* sbGo = nullptr;
    classlib::TTimer* tmrTick = nullptr;

    int created = 0;
    bool windowExistedAtCreate = false;
    int shown = 0;
    bool visibleAtShow = false;
    int clicks = 0;
    int ticks = 0;
    std::vector<WPARAM> testMessages;

    // Extra work for the handlers, set by a test.
    std::function<void()> onShow;
    std::function<void()> onClick;
    std::function<void()> onTick;

    void FormCreate(classlib::TObject*) {
        ++created;
        windowExistedAtCreate = HandleAllocated();
    }
    void FormShow(classlib::TObject*) {
        ++shown;
        visibleAtShow = ::IsWindowVisible(Handle()) != FALSE;
        if (onShow)
            onShow();
    }
    void sbGoClick(classlib::TObject*) {
        ++clicks;
        if (onClick)
            onClick();
    }
    void tmrTickTimer(classlib::TObject*) {
        ++ticks;
        if (onTick)
            onTick();
    }

private:
    void WMTest(classlib::TMessage& message) {
        testMessages.push_back(message.WParam);
        message.Result = 42;
    }
};

// Creates the application's window and the test form as its main form, hidden.
inline TTestForm* CreateMainForm() {
    classlib::Application.Initialize();
    TTestForm* form = nullptr;
    classlib::Application.CreateForm(form);
    return form;
}

// Lets the thread take its messages for a while.
inline void PumpFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        classlib::Application.ProcessMessages();
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

} // namespace testform
