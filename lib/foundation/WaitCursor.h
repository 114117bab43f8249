#pragma once
// A nesting hourglass: the first start shows the wait cursor, the matching last stop puts back the
// cursor shown before. Each routine set keeps a counter of its own. UI thread only.
class WaitCursorCounter {
public:
    void start();
    void stop();
    int count() const { return FCount; }

private:
    int FCount = 0;
    bool FPushed = false;   // an override cursor was set by the first start
};
