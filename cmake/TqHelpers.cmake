# Helpers shared by the program, test and benchmark folders.

set(TQ_VARIANTS tarrow quillet)
set(TQ_DIST_DIR ${CMAKE_SOURCE_DIR}/dist)
set(TQ_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)

# Qt's own translation catalogues for the languages the brand tables name.
set(TQ_QT_TRANSLATIONS en zh_CN zh_TW de ru ko ja fr it)
# The catalogues copied for each of those languages: qt_<lang>.qm holds no texts of its own,
# it names the others, and Qt loads it only when every one it names lies beside it.
set(TQ_QT_CATALOGUES qt qtbase qtscript qtmultimedia qtxmlpatterns)
set(TQ_QT_TRANSLATIONS_DIR /usr/share/qt5/translations)
