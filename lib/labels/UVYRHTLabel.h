#pragma once
// A one-line hypertext label: a hand cursor over links; web and mail links (http, https, mailto) go to
// the desktop, and every clicked link is reported to OnHyperLinkClick.
#include <QLabel>
#include <functional>

class TVYRHTLabel : public QLabel {
    Q_OBJECT
public:
    explicit TVYRHTLabel(QWidget* parent = nullptr);

    std::function<void(TVYRHTLabel*, const QString&)> OnHyperLinkClick;
    bool IsHyperLink() const { return FIsHyperLink; }
    // What a click on the link does.
    void ClickLink(const QString& link);

protected:
    void leaveEvent(QEvent* event) override;

private:
    bool FIsHyperLink = false;
};
