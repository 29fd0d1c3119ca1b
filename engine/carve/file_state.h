// What a format keeps about one file between the engine's calls about it:
// the walk of its structure so far, tables read back from its copy, a
// decoder in the middle of a stream. It lives in the file's record
// (file_recovery::state), which owns it:
// - a header check that accepts puts it on the record it fills;
// - it moves with the record when the engine adopts that record, and ends
//   with the candidate when the engine does not;
// - it ends when the file ends (kept, rejected or dropped: clearing the
//   record ends it) or when the record itself goes (the pass is over).
// So what one file's checks learnt is never taken for another file's,
// whatever their names, places or bytes have in common, and however many
// records are alive at once.
//
// The slot holds one object of any type the format chooses, and hands it
// back only as that type: a format asks for its own type and gets null for
// an empty slot or another format's state. A record is moved, never copied
// (its copy constructor is deleted through the slot); a check that must run
// on a copy uses file_recovery_copy_fields and passes the state itself, or
// gives the copy a copy of the state (copy_to) where its type allows.
//
// The state is the file's, not the record's value: a record handed over as
// const (a holds question) may still update its state, which only keeps
// what was read of the file so far.
#pragma once

#include <type_traits>
#include <utility>

class file_state_slot {
 public:
  file_state_slot() = default;
  ~file_state_slot() { reset(); }
  file_state_slot(const file_state_slot&) = delete;
  file_state_slot& operator=(const file_state_slot&) = delete;
  file_state_slot(file_state_slot&& other) noexcept { take(&other); }
  file_state_slot& operator=(file_state_slot&& other) noexcept {
    if (this != &other) {
      reset();
      take(&other);
    }
    return *this;
  }

  // A new T, value-initialised, in place of (and ending) what the slot held.
  template <typename T>
  T* emplace() {
    T* fresh = new T();
    reset();
    object_ = fresh;
    kind_ = kind_of<T>();
    end_ = &end_object<T>;
    copy_ = copy_function<T>();
    return fresh;
  }

  // Gives `to` a copy of the state held (to's own state ends). False, with
  // `to` left empty, when the slot is empty or its type cannot be copied (a
  // decoder holding memory of its own).
  bool copy_to(file_state_slot* to) const {
    if (to == this) return object_ != nullptr;
    to->reset();
    if (object_ == nullptr || copy_ == nullptr) return false;
    to->object_ = copy_(object_);
    to->kind_ = kind_;
    to->end_ = end_;
    to->copy_ = copy_;
    return true;
  }

  // The state, when the slot holds a T; null otherwise.
  template <typename T>
  T* get() const {
    return kind_ == kind_of<T>() ? static_cast<T*>(object_) : nullptr;
  }

  // Ends the state held, if any; the slot is then empty.
  void reset() {
    if (object_ != nullptr) end_(object_);
    object_ = nullptr;
    kind_ = nullptr;
    end_ = nullptr;
    copy_ = nullptr;
  }

  bool empty() const { return object_ == nullptr; }

 private:
  // One tag per type: its address tells the types apart (a type in an
  // unnamed namespace is its module's own).
  template <typename T>
  struct tag {
    static char id;
  };
  template <typename T>
  static const void* kind_of() {
    return &tag<T>::id;
  }
  template <typename T>
  static void end_object(void* object) {
    delete static_cast<T*>(object);
  }
  template <typename T>
  static void* copy_object(const void* object) {
    return new T(*static_cast<const T*>(object));
  }
  template <typename T>
  static auto copy_function() -> void* (*)(const void*) {
    if constexpr (std::is_copy_constructible<T>::value) {
      return &copy_object<T>;
    } else {
      return nullptr;
    }
  }
  void take(file_state_slot* other) {
    object_ = other->object_;
    kind_ = other->kind_;
    end_ = other->end_;
    copy_ = other->copy_;
    other->object_ = nullptr;
    other->kind_ = nullptr;
    other->end_ = nullptr;
    other->copy_ = nullptr;
  }

  void* object_ = nullptr;
  const void* kind_ = nullptr;
  void (*end_)(void*) = nullptr;
  void* (*copy_)(const void*) = nullptr;
};

template <typename T>
char file_state_slot::tag<T>::id;
