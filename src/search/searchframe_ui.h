/*
 * Builds the widget tree of the search page on a frame that the caller supplies, and keeps a
 * pointer to each part the page needs later. One call to setupUi creates everything from top to
 * bottom: the stack with its two tables, the line under it, then the panel with the two groups and
 * the buttons. It adds no behaviour of its own beyond connecting slots by object name as its last
 * step. Most captions, the group layouts and the field contents are left to the page.
 */
#pragma once
// The form of the LAN search page: the two tables in a stack and the edit panel below.
// The group boxes get their layouts from the page (a row or a grid, by the page's width).

#include "batch/formparts.h"
#include "search/listboundline.h"
#include "table/checkboxtableview.h"
#include "widgets/lineedit.h"
#include "widgets/textroom.h"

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

// Holds plain pointers and deletes nothing: the widgets belong to their Qt parents and go when the
// frame does. All pointers are null before setupUi and must not be used after the frame is
// destroyed.
class Ui_SearchFrame {
public:
    // Stacks the page's parts from top to bottom, directly on the frame.
    QVBoxLayout* m_pHBoxLayout = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page = nullptr;
    CheckBoxTableView* m_pNormalView = nullptr;
    QWidget* page_2 = nullptr;
    CheckBoxTableView* m_pOnvifView = nullptr;
    // Under the tables: the last search listed as many devices as a list holds and more
    // answered; hidden otherwise.
    ListBoundLine* m_pLabelListBound = nullptr;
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
    // The mask field is a plain QLineEdit, while the IP, gateway and DNS fields are IPLineEdit, so
    // code that handles the address fields alike can't count on one type.
    QLabel* m_pLabelNetMask = nullptr;
    QLineEdit* m_pEditNetMask = nullptr;
    QLabel* m_pLabelNetWorkMode = nullptr;
    QComboBox* m_pComNetMode = nullptr;
    QLabel* m_pLabelDNS1 = nullptr;
    IPLineEdit* m_pEditDNS1 = nullptr;
    QLabel* m_pLabelDNS2 = nullptr;
    IPLineEdit* m_pEditDNS2 = nullptr;
    // The outcome of the last modify or query run, under the device's settings (the page
    // places it); hidden while there is none.
    QLabel* m_pLabelStatus = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnModify = nullptr;

    // Call it once per frame, before any member is used. A widget takes only one top-level layout,
    // and a second run would overwrite the pointers while the first set of widgets still hung on
    // the frame.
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
        // Made without a parent; addWidget on the stack below takes ownership. The order of those
        // calls fixes the indexes: page with m_pNormalView is 0, page_2 with m_pOnvifView is 1.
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
        // The stretch of 1 gives the tables the spare height when the frame grows.
        m_pHBoxLayout->addWidget(stackedWidget, 1);
        // Has to be made between the stack and the bottom panel, because the order in the layout
        // is the order on screen.
        m_pLabelListBound = formparts::Part<ListBoundLine>(formparts::Row{frame, m_pHBoxLayout}, "m_pLabelListBound");

        SearchFrameBottom = new QFrame(frame);
        SearchFrameBottom->setObjectName(QStringLiteral("SearchFrameBottom"));
        // Maximum makes the size hint the upper limit of the height, so the panel takes what its
        // groups need and leaves the rest to the tables.
        SearchFrameBottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        bottomLayout = new QHBoxLayout(SearchFrameBottom);
        bottomLayout->setContentsMargins(6, 6, 6, 6);

        m_pGroupUserInfo = new QGroupBox(SearchFrameBottom);
        m_pGroupUserInfo->setObjectName(QStringLiteral("m_pGroupUserInfo"));
        // The groups' parts are placed by the page (a row or a grid).
        const formparts::Row user{m_pGroupUserInfo};
        m_pLabelUserName = formparts::Part<QLabel>(user, "m_pLabelUserName");
        m_pEditUserName = formparts::TextEdit<LineEdit>(user, "m_pEditUserName", -1, 16);
        m_pLabelPassword = formparts::Part<QLabel>(user, "m_pLabelPassword");
        m_pEditPassword = formparts::PasswordEdit<LineEdit>(user, "m_pEditPassword", -1, 16);
        bottomLayout->addWidget(m_pGroupUserInfo);

        m_pGroupDevInfo = new QGroupBox(SearchFrameBottom);
        m_pGroupDevInfo->setObjectName(QStringLiteral("m_pGroupDevInfo"));
        // Like the user row, this one names a parent but no layout, so the parts become children
        // of the group without a position until the page places them.
        const formparts::Row dev{m_pGroupDevInfo};
        m_pLableIP = formparts::Part<QLabel>(dev, "m_pLableIP");
        m_pEditIP = formparts::Part<IPLineEdit>(dev, "m_pEditIP");
        m_pLabelMediaPort = formparts::Part<QLabel>(dev, "m_pLabelMediaPort");
        m_pEditPort = formparts::Part<QLineEdit>(dev, "m_pEditPort");
        m_pLabelWebPort = formparts::Part<QLabel>(dev, "m_pLabelWebPort");
        m_pEditWebPort = formparts::Part<QLineEdit>(dev, "m_pEditWebPort");
        m_pLabelGateway = formparts::Part<QLabel>(dev, "m_pLabelGateway");
        m_pEditGateway = formparts::Part<IPLineEdit>(dev, "m_pEditGateway");
        m_pLabelNetMask = formparts::Part<QLabel>(dev, "m_pLabelNetMask");
        m_pEditNetMask = formparts::Part<QLineEdit>(dev, "m_pEditNetMask");
        m_pLabelNetWorkMode = formparts::Part<QLabel>(dev, "m_pLabelNetWorkMode");
        m_pComNetMode = formparts::Part<QComboBox>(dev, "m_pComNetMode");
        m_pLabelDNS1 = formparts::Part<QLabel>(dev, "m_pLabelDNS1");
        // DNS1 and DNS2 get their fixed text here; the other captions stay empty until the page
        // sets them.
        m_pLabelDNS1->setText(QStringLiteral("DNS1"));
        m_pEditDNS1 = formparts::Part<IPLineEdit>(dev, "m_pEditDNS1");
        m_pLabelDNS2 = formparts::Part<QLabel>(dev, "m_pLabelDNS2");
        m_pLabelDNS2->setText(QStringLiteral("DNS2"));
        m_pEditDNS2 = formparts::Part<IPLineEdit>(dev, "m_pEditDNS2");
        m_pLabelStatus = formparts::Part<QLabel>(dev, "m_pLabelStatus");
        // Wrapping lets a long outcome run over several lines instead of widening the group.
        m_pLabelStatus->setWordWrap(true);
        // An explicit hide is needed: otherwise the label would appear together with its parent
        // when the frame is shown.
        m_pLabelStatus->hide();
        // Spare width goes to this group; the user group and the buttons have no stretch.
        bottomLayout->addWidget(m_pGroupDevInfo, 1);

        auto* buttons = new QVBoxLayout;
        m_pBtnQuery = new QPushButton(SearchFrameBottom);
        m_pBtnQuery->setObjectName(QStringLiteral("m_pBtnQuery"));
        m_pBtnQuery->setFixedSize(72, 25);
        m_pBtnModify = new QPushButton(SearchFrameBottom);
        m_pBtnModify->setObjectName(QStringLiteral("m_pBtnModify"));
        m_pBtnModify->setFixedSize(72, 25);
        KeepTextWhole(m_pBtnQuery);
        KeepTextWhole(m_pBtnModify);
        // The stretch comes first, so it takes the free height and pushes both buttons to the
        // bottom of the panel.
        buttons->addStretch();
        buttons->addWidget(m_pBtnQuery);
        buttons->addWidget(m_pBtnModify);
        bottomLayout->addLayout(buttons);
        m_pHBoxLayout->addWidget(SearchFrameBottom);

        stackedWidget->setCurrentIndex(0);
        // Must stay last: it looks through the frame's existing children and connects slots named
        // on_<objectName>_<signal>, so a widget made later would be missed. Renaming an object
        // name above would silently break such a connection.
        QMetaObject::connectSlotsByName(frame);
    }

};
