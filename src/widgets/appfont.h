#pragma once
// The application's default font: Open Sans from the resources for the brands whose profile
// asks for it, Arial for every other brand, always without hinting.

#include <QFont>
#include <QMap>

class AppFont {
public:
    static AppFont* GetInstance();
    QFont Font() const { return font_; }
    // Family registered for a weight (50 normal, 57 medium, 75 bold); empty when none.
    QString Family(int weight) const { return families_.value(weight); }

    explicit AppFont(int companyId);

private:
    QFont font_;
    QMap<int, QString> families_;
};
