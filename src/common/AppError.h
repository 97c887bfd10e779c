#pragma once
#include <QString>
#include <stdexcept>

// A failure raised by a handler; the button path shows it in the error box,
// the menu path drops it.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};
