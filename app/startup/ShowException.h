#pragma once
// The application's default handling of an exception that reaches a window's handler: its message is
// shown in an error box captioned with the application's title, and the program goes on.
#include <QString>
#include <exception>
#include <new>

#include "platform/Error.h"

void ShowException(const QString& text);

template <typename Fn> void RunHandled(Fn&& fn)
{
    try {
        fn();
    } catch (const AppError& e) {
        ShowException(e.message());
    } catch (const std::bad_alloc&) {
        ShowException(QStringLiteral("Za mało pamięci."));
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    }
}
