#pragma once
// The Windows registry's shape over INI files: a root (current user or local machine), a key path
// written with backslashes ("Software\VYRTAL\Internet") and named, typed values.
// Current user: $XDG_CONFIG_HOME/VYRTAL/registry.ini; local machine: /etc/xdg/VYRTAL/registry.ini.
//
// The files keep the form Qt's QSettings writes (RegistryText.h) and are read and written like every file
// the program keeps: only a regular file is read (a FIFO, device, folder or socket under the name counts
// as no settings, and nothing blocks), links by the shared-folder rule, every write through the program's
// file writer (ReplaceFile.h), and a change rewrites only its own lines, so comments stay. A file that
// cannot be read or written is told once per process in Polish through the problem handler.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

enum class RegistryRoot { CurrentUser, LocalMachine };

class Registry {
public:
    explicit Registry(RegistryRoot root = RegistryRoot::CurrentUser);

    bool keyExists(const QString& key) const;
    bool valueExists(const QString& key, const QString& name) const;
    std::optional<QString> readString(const QString& key, const QString& name) const;
    std::optional<qint64> readInteger(const QString& key, const QString& name) const;
    std::optional<QByteArray> readBinary(const QString& key, const QString& name) const;
    // Values are written at once; a write to a key creates the key.
    void writeString(const QString& key, const QString& name, const QString& value);
    void writeInteger(const QString& key, const QString& name, qint64 value);
    void writeBinary(const QString& key, const QString& name, const QByteArray& value);
    void createKey(const QString& key);
    bool deleteValue(const QString& key, const QString& name);
    bool deleteKey(const QString& key);
    QStringList subKeys(const QString& key) const;
    QStringList valueNames(const QString& key) const;

    QString fileName() const;
    // Receives each problem with a settings file once (default: a line on standard error); returns the
    // handler it replaces. Called on the thread that met the problem.
    static std::function<void(const QString&)> setProblemHandler(std::function<void(const QString&)> handler);
    // The folder that stands for the local machine's hive (tests point it at a temporary folder).
    static void setMachineFolder(const QString& folder);
    static QString machineFolder();

private:
    RegistryRoot FRoot;
};
