#pragma once

namespace Tq::Application {

// Which picture of a photo the window shows: the result once a method has run (until Reset or
// another photo), the original while the compare key is held or the View menu asks for it.
class CompareState {
  public:
    enum class Shown { Nothing, Original, Enhanced };

    // `hasPhoto`: a photo is loaded; `hasResult`: a method's result of it exists.
    Shown Which(bool hasPhoto, bool hasResult) const {
        if (!hasPhoto) {
            return Shown::Nothing;
        }
        const bool original = held_ || showOriginal_;
        return resultChosen_ && hasResult && !original ? Shown::Enhanced : Shown::Original;
    }

    // An execution chooses its result; Reset and a new photo choose the original.
    void ChooseResult(bool chosen) { resultChosen_ = chosen; }
    // The View menu's Show Original.
    void SetShowOriginal(bool shown) { showOriginal_ = shown; }
    // The compare key pressed or released; true when that changed what is held.
    bool SetHeld(bool held);
    bool Held() const { return held_; }

  private:
    bool resultChosen_ = false;
    bool showOriginal_ = false;
    bool held_ = false;
};

}  // namespace Tq::Application
