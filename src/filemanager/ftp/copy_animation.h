#pragma once
// CopyAnimation: a small painted animation of a sheet flying from one folder to another, shown while files
// are being transferred.
#include <QTimer>
#include <QWidget>

class CopyAnimation : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameCount = 31;
    static constexpr int kFrameMs = 60;
    static constexpr int kWidth = 272;
    static constexpr int kHeight = 60;

    explicit CopyAnimation(QWidget* parent = nullptr);

    // Plays from the first frame; stopping keeps the frame in view.
    void start();
    void stop();
    bool isPlaying() const { return m_timer.isActive(); }
    int frame() const { return m_frame; }

    QSize sizeHint() const override { return { kWidth, kHeight }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    QTimer m_timer;
    int m_frame = 0;
};
