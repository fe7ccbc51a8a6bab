#pragma once

#include "lookup/RoPopupSizing.h"
#include "lookup/RoPopupViewInfo.h"
#include "platform/widgets/Graphics.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QSizeGrip;

namespace kestrin {

class TRoGrid;

// The window a lookup combo box drops down: the grid sized to its columns and to the rows
// found, over a status line with the fetch's progress and a refresh button; with nothing found,
// the status line alone.
class TRoPopupEditPopupWindow : public QWidget
{
    Q_OBJECT
public:
    // edit: the combo box the window drops from.
    TRoPopupEditPopupWindow(TRoGrid& grid, QWidget& edit);
    ~TRoPopupEditPopupWindow() override;

    TRoPopupSettings Settings;
    // Which edges of the window and the combo box line up: left, right or the middles.
    TAlignment Alignment = TAlignment::taLeftJustify;
    TRoPopupEditPopupWindowViewInfo& ViewInfo() { return m_viewInfo; }

    bool Showing() const { return m_showing; }
    bool Sizing() const { return m_sizing; }
    // The next close request comes from an accept and is to be ignored.
    bool IgnoreNextClose = false;

    // Shows the window below the combo box (above it when the screen has no room below);
    // noRecords: the lookup found nothing and is not fetching. Shown already, it is measured
    // and placed again.
    void Popup(bool noRecords);
    // Measures the window for its grid and settings and places it by the combo box.
    void CalculateSize();
    // The suite's request to close: false when it was the one to ignore.
    bool CloseRequest();
    // The status changed: repaints the status line.
    void InvalidateStatus();

    // The refresh button was clicked.
    std::function<void()> OnRefresh;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int StatusHeight() const;
    QRect ClientArea() const;
    void Place();
    void Layout();

    // The grid belongs to its lookup, which may free it first.
    QPointer<TRoGrid> m_grid;
    QWidget& m_edit;
    QSizeGrip* m_grip = nullptr;
    TRoPopupEditPopupWindowViewInfo m_viewInfo;
    bool m_above = false;
    bool m_showing = false;
    bool m_sizing = false;
};

} // namespace kestrin
