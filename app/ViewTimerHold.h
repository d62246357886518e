#pragma once
// The view's tick busy flag held for the length of a scope.
#include "app/OrvelaView.h"

// Frees a hold when the work under it ends, by return or by exception (the
// application shows the exception and goes on; a hold left set would stop
// every job for good).
class ScopedTimerHold {
public:
    ScopedTimerHold(CorvelaView& view, CorvelaView::TimerHolder holder)
        : m_view(view), m_holder(holder), m_held(view.TakeTimerHold(holder))
    {
    }
    ~ScopedTimerHold()
    {
        if (m_held)
            m_view.ReleaseTimerHold(m_holder);
    }
    ScopedTimerHold(const ScopedTimerHold&) = delete;
    ScopedTimerHold& operator=(const ScopedTimerHold&) = delete;
    bool Held() const { return m_held; }

private:
    CorvelaView& m_view;
    CorvelaView::TimerHolder m_holder;
    bool m_held;
};
