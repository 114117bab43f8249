#pragma once
// The Windows registry's shape over INI files: a root (current user or local machine), a key path
// written with backslashes ("Software\VYRTAL\Internet") and named, typed values.
// Current user: $XDG_CONFIG_HOME/VYRTAL/registry.ini; local machine: /etc/xdg/VYRTAL/registry.ini.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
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
    // The folder that stands for the local machine's hive (tests point it at a temporary folder).
    static void setMachineFolder(const QString& folder);
    static QString machineFolder();

private:
    RegistryRoot FRoot;
};
