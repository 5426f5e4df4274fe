#pragma once

// The mouse pointer a window shows over its own surface.
enum class PointerKind { Default, Busy, Custom };

// A window's pointer as the commands see it: long commands set Busy and back to Default.
class PointerControl {
  public:
    virtual ~PointerControl() = default;
    virtual PointerKind Pointer() const = 0;
    virtual void SetPointer(PointerKind kind) = 0;
};

// Sets Busy for as long as it lives, then Default again, on every way out of a command.
class BusyPointer {
  public:
    explicit BusyPointer(PointerControl& pointer) : pointer_(pointer) {
        pointer_.SetPointer(PointerKind::Busy);
    }
    ~BusyPointer() { pointer_.SetPointer(PointerKind::Default); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

  private:
    PointerControl& pointer_;
};
