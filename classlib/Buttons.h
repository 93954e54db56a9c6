// The speed button: a button for the mouse that never takes the keyboard focus.
#pragma once

#include "classlib/Controls.h"

namespace classlib {

// Draws its picture (Glyph) left of its caption, the two centred together. The picture's
// bottom-left pixel names its transparent colour, so its background takes the button's face.
// Flat buttons show their edge only while the mouse is over them.
class TSpeedButton : public TControl {
public:
    TNotifyEvent OnClick;

    void SetFlat(bool flat);
    // A bitmap resource of the program; an unknown name raises EReadError.
    void LoadGlyph(const std::string& resourceName);
    HBITMAP Glyph() const { return glyph_.get(); }

    // Runs OnClick, as a click with the mouse does.
    void Click();

    // Flat and Glyph, and those of every control.
    void SetProperty(const std::string& property, const TPropertyValue& value) override;
    void SetEvent(const std::string& event, TNotifyEvent handler, int line) override;
    void CreateHandle() override;

protected:
    void WndProc(TMessage& message) override;

private:
    void Paint(HDC dc);
    bool PointerInside(LPARAM position) const;
    void SetPressed(bool pressed);

    platform::BitmapHandle glyph_;
    bool flat_ = false;
    bool tracking_ = false; // the left button went down here and the mouse is captured
    bool pressed_ = false;  // drawn pushed in
    bool hot_ = false;      // the mouse is over the button
};

} // namespace classlib
