#pragma once
// The form of the LAN search page: the two tables in a stack and the edit panel below.
// The group boxes get their layouts from the page (a row or a grid, by the page's width).

#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>

class Ui_SearchFrame {
public:
    QVBoxLayout* m_pHBoxLayout = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    CheckBoxTableView* m_pNormalView = nullptr;
    QWidget* page_2 = nullptr;
    CheckBoxTableView* m_pOnvifView = nullptr;
    QFrame* SearchFrameBottom = nullptr;
    QHBoxLayout* bottomLayout = nullptr;
    QGroupBox* m_pGroupUserInfo = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    LineEdit* m_pEditUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    LineEdit* m_pEditPassword = nullptr;
    QGroupBox* m_pGroupDevInfo = nullptr;
    QLabel* m_pLableIP = nullptr;
    IPLineEdit* m_pEditIP = nullptr;
    QLabel* m_pLabelMediaPort = nullptr;
    QLineEdit* m_pEditPort = nullptr;
    QLabel* m_pLabelWebPort = nullptr;
    QLineEdit* m_pEditWebPort = nullptr;
    QLabel* m_pLabelGateway = nullptr;
    IPLineEdit* m_pEditGateway = nullptr;
    QLabel* m_pLabelNetMask = nullptr;
    QLineEdit* m_pEditNetMask = nullptr;
    QLabel* m_pLabelNetWorkMode = nullptr;
    QComboBox* m_pComNetMode = nullptr;
    QLabel* m_pLabelDNS1 = nullptr;
    IPLineEdit* m_pEditDNS1 = nullptr;
    QLabel* m_pLabelDNS2 = nullptr;
    IPLineEdit* m_pEditDNS2 = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnModify = nullptr;

    void setupUi(QFrame* frame)
    {
        frame->resize(925, 466);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Raised);
        m_pHBoxLayout = new QVBoxLayout(frame);
        m_pHBoxLayout->setObjectName(QStringLiteral("m_pHBoxLayout"));
        m_pHBoxLayout->setContentsMargins(0, 0, 0, 0);
        m_pHBoxLayout->setSpacing(0);

        stackedWidget = new QStackedWidget(frame);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        m_pNormalView = new CheckBoxTableView(page);
        m_pNormalView->setObjectName(QStringLiteral("m_pNormalView"));
        pageLayout->addWidget(m_pNormalView);
        stackedWidget->addWidget(page);
        page_2 = new QWidget;
        page_2->setObjectName(QStringLiteral("page_2"));
        auto* page2Layout = new QVBoxLayout(page_2);
        page2Layout->setContentsMargins(0, 0, 0, 0);
        m_pOnvifView = new CheckBoxTableView(page_2);
        m_pOnvifView->setObjectName(QStringLiteral("m_pOnvifView"));
        page2Layout->addWidget(m_pOnvifView);
        stackedWidget->addWidget(page_2);
        m_pHBoxLayout->addWidget(stackedWidget, 1);

        SearchFrameBottom = new QFrame(frame);
        SearchFrameBottom->setObjectName(QStringLiteral("SearchFrameBottom"));
        SearchFrameBottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        bottomLayout = new QHBoxLayout(SearchFrameBottom);
        bottomLayout->setContentsMargins(6, 6, 6, 6);

        m_pGroupUserInfo = new QGroupBox(SearchFrameBottom);
        m_pGroupUserInfo->setObjectName(QStringLiteral("m_pGroupUserInfo"));
        m_pLabelUserName = Label(m_pGroupUserInfo, "m_pLabelUserName");
        m_pEditUserName = new LineEdit(m_pGroupUserInfo, 16);
        m_pEditUserName->setObjectName(QStringLiteral("m_pEditUserName"));
        m_pLabelPassword = Label(m_pGroupUserInfo, "m_pLabelPassword");
        m_pEditPassword = new LineEdit(m_pGroupUserInfo, 16);
        m_pEditPassword->setObjectName(QStringLiteral("m_pEditPassword"));
        m_pEditPassword->setEchoMode(QLineEdit::Password);
        bottomLayout->addWidget(m_pGroupUserInfo);

        m_pGroupDevInfo = new QGroupBox(SearchFrameBottom);
        m_pGroupDevInfo->setObjectName(QStringLiteral("m_pGroupDevInfo"));
        m_pLableIP = Label(m_pGroupDevInfo, "m_pLableIP");
        m_pEditIP = Ip(m_pGroupDevInfo, "m_pEditIP");
        m_pLabelMediaPort = Label(m_pGroupDevInfo, "m_pLabelMediaPort");
        m_pEditPort = Edit(m_pGroupDevInfo, "m_pEditPort");
        m_pLabelWebPort = Label(m_pGroupDevInfo, "m_pLabelWebPort");
        m_pEditWebPort = Edit(m_pGroupDevInfo, "m_pEditWebPort");
        m_pLabelGateway = Label(m_pGroupDevInfo, "m_pLabelGateway");
        m_pEditGateway = Ip(m_pGroupDevInfo, "m_pEditGateway");
        m_pLabelNetMask = Label(m_pGroupDevInfo, "m_pLabelNetMask");
        m_pEditNetMask = Edit(m_pGroupDevInfo, "m_pEditNetMask");
        m_pLabelNetWorkMode = Label(m_pGroupDevInfo, "m_pLabelNetWorkMode");
        m_pComNetMode = new QComboBox(m_pGroupDevInfo);
        m_pComNetMode->setObjectName(QStringLiteral("m_pComNetMode"));
        m_pLabelDNS1 = Label(m_pGroupDevInfo, "m_pLabelDNS1");
        m_pLabelDNS1->setText(QStringLiteral("DNS1"));
        m_pEditDNS1 = Ip(m_pGroupDevInfo, "m_pEditDNS1");
        m_pLabelDNS2 = Label(m_pGroupDevInfo, "m_pLabelDNS2");
        m_pLabelDNS2->setText(QStringLiteral("DNS2"));
        m_pEditDNS2 = Ip(m_pGroupDevInfo, "m_pEditDNS2");
        bottomLayout->addWidget(m_pGroupDevInfo, 1);

        auto* buttons = new QVBoxLayout;
        m_pBtnQuery = new QPushButton(SearchFrameBottom);
        m_pBtnQuery->setObjectName(QStringLiteral("m_pBtnQuery"));
        m_pBtnQuery->setFixedSize(72, 25);
        m_pBtnModify = new QPushButton(SearchFrameBottom);
        m_pBtnModify->setObjectName(QStringLiteral("m_pBtnModify"));
        m_pBtnModify->setFixedSize(72, 25);
        buttons->addStretch();
        buttons->addWidget(m_pBtnQuery);
        buttons->addWidget(m_pBtnModify);
        bottomLayout->addLayout(buttons);
        m_pHBoxLayout->addWidget(SearchFrameBottom);

        stackedWidget->setCurrentIndex(0);
        QMetaObject::connectSlotsByName(frame);
    }

private:
    static QLabel* Label(QWidget* parent, const char* name)
    {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        return l;
    }
    static QLineEdit* Edit(QWidget* parent, const char* name)
    {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    }
    static IPLineEdit* Ip(QWidget* parent, const char* name)
    {
        auto* e = new IPLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    }
};
