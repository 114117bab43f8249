#pragma once
// The one base of every exception the program raises: it carries a Polish message for the user.
#include <QByteArray>
#include <QString>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message, int code = 0)
        : FMessage(std::move(message)), FCode(code), FUtf8(FMessage.toUtf8()) {}
    const QString& message() const noexcept { return FMessage; }
    // A numeric code for the readers that keep one (0 when the raiser gives none).
    int code() const noexcept { return FCode; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    int FCode;
    QByteArray FUtf8;
};
