#pragma once

// Our threads hand their results to the window thread as queued calls, made here.
//
// Debian's Qt is not built with ThreadSanitizer, so the futexes by which its event queue hands a
// call from one thread to another are invisible to the sanitizer: the call's captures, written
// into Qt's slot object on the sending thread, look like a race with their read on the window
// thread. Under ThreadSanitizer the call is wrapped so that the hand-over is annotated on its own
// storage inside that slot object: released as it is moved there, the last write before it is
// queued, and acquired before it runs or is destroyed.

#include <type_traits>
#include <utility>

#include <QMetaObject>
#include <QObject>

#if defined(__SANITIZE_THREAD__)
#define PELDORA_ANNOTATE_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PELDORA_ANNOTATE_HANDOVER 1
#endif
#endif

#ifdef PELDORA_ANNOTATE_HANDOVER
#include <sanitizer/tsan_interface.h>

template <typename F>
class AnnotatedHandover {
  public:
    explicit AnnotatedHandover(F call) : call_(std::move(call)) {}
    AnnotatedHandover(AnnotatedHandover&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
        : call_(std::move(other.call_)) {
        __tsan_release(this);
    }
    ~AnnotatedHandover() { __tsan_acquire(this); }
    void operator()() {
        __tsan_acquire(this);
        call_();
    }

  private:
    F call_;
};
#endif

// Runs `call` on `receiver`'s thread, after the calls posted to it before.
template <typename F>
void post_to_window(QObject* receiver, F&& call) {
#ifdef PELDORA_ANNOTATE_HANDOVER
    QMetaObject::invokeMethod(receiver, AnnotatedHandover<std::decay_t<F>>(std::forward<F>(call)),
                              Qt::QueuedConnection);
#else
    QMetaObject::invokeMethod(receiver, std::forward<F>(call), Qt::QueuedConnection);
#endif
}
