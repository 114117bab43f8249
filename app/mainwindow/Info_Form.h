#pragma once
// The about box ("O programie") and the small quotation dialog reached from it.
#include <QDate>
#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

// What the about box shows of the program's own version block.
struct TAboutVersion {
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString FileVersion;
    QDate FileDate;
};

// Where the about box reads the version block; replaceable (the program's reader, tests).
std::function<TAboutVersion()>& AboutVersionSource();

// The maker's lines: settings under Software\VYRTAL\Pelvara\Info (current user, then local machine).
struct TMakerLines {
    QString Firma;
    QString Podziekowania;
    QString Email;
    QString Telefon;
    QString WWW;
    static TMakerLines Read();
};
// The web address of the update history page (setting "Aktualizacje" in the same key).
QString UpdatePageAddress();

class Tform_info : public QDialog {
    Q_OBJECT
public:
    explicit Tform_info(QWidget* parent = nullptr);

    QLabel* l_Aplikacja = nullptr;
    QLabel* l_Kompilacja = nullptr;
    QLabel* l_Firma = nullptr;
    QLabel* l_Podziekowania = nullptr;
    QLabel* l_Email = nullptr;
    QLabel* l_Telefon = nullptr;
    QLabel* l_WWW = nullptr;
    QPushButton* b_OK = nullptr;
    TMakerLines Maker;

    void EmailClick();
    void WWWClick();
    void PodziekowaniaClick();
};

class TPsalm : public QDialog {
    Q_OBJECT
public:
    explicit TPsalm(QWidget* parent = nullptr);
    static QString Tekst();
};
