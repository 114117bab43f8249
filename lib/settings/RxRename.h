#pragma once
// Form placement: a window's size, place, state and active control kept in the registry (a key) or in
// an INI file (a section), restored when the window is first shown and saved when it is hidden or
// closed. The geometry is Qt's own saveGeometry() record.
#include <QObject>
#include <QString>

class QWidget;

enum TPlacementRegRoot { prCurrentUser, prLocalMachine, prCurrentConfig, prClassesRoot, prUsers, prDynData };
enum TPlacementOption { fpState = 1, fpPosition = 2, fpActiveControl = 4 };

class TFormPlacement : public QObject {
    Q_OBJECT
public:
    // Watches the form (and is owned by it).
    explicit TFormPlacement(QWidget* form);

    // The registry key (with UseRegistry) or the INI file.
    QString IniFileName;
    // The section (INI) or subkey (registry) under it, "HTMLForm\" for the HTML window.
    QString IniSection;
    TPlacementRegRoot RegistryRoot = prCurrentUser;
    bool UseRegistry = false;
    int Options = fpState | fpPosition;

    void SaveFormPlacement();
    void RestoreFormPlacement();
    // The registry key the placement uses: IniFileName and IniSection joined by "\".
    QString RegistryKey() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FForm;
    bool FRestored = false;
};
