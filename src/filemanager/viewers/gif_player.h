#pragma once
// Plays the frames of a GIF in a loop without end, each for its display time. One clock serves every
// playing GIF of the process: it ticks at the shortest display time among them (at least 55 ms), and on
// each tick every GIF whose frame has been shown for its display time, less 23 ms, moves on. A frame not
// decoded yet is decoded on the thread pool the first time it is due, so a frame of a hundred million
// pixels never holds up the window; the frame before it stays until it is ready.
#include "background_load.h"
#include "gif_image.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QObject>

class GifPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kShortestTick = 55;
    static constexpr int kTolerance = 23;

    explicit GifPlayer(GifImage gif, QObject* parent = nullptr);
    ~GifPlayer() override;

    // Its size and frames' delays are fixed; a frame's pixels may be decoding on the pool while
    // isDecoding() says so, and only the frame shown is safe to read then.
    const GifImage& gif() const { return *m_gif; }
    int frameCount() const { return m_gif->frameCount(); }
    // The next frame is being decoded; it shows when ready.
    bool isDecoding() const { return m_decoding; }
    int currentFrame() const { return m_frame; }
    // The current frame as drawn (plain text included); null for a GIF without frames.
    QImage currentImage() const;

    void setDisplayTime(int frame, int ms);
    int displayTime(int frame) const { return m_times.value(frame); }

    void setAnimating(bool on);
    bool isAnimating() const { return m_animating; }

    // The period of the shared clock, 0 while no GIF plays.
    static int clockInterval();

signals:
    void frameChanged(int frame);

private:
    friend class GifClock;
    // Called by the clock: moves to the next frame when the current one has been shown long enough.
    void tick();
    void showFrame(int frame);
    int shortestTime() const;

    // Shared with a decode on the pool, which may outlive the player.
    std::shared_ptr<GifImage> m_gif;
    bool m_decoding = false;
    BackgroundLoads m_decodes;
    QImage m_current; // only the frame shown is drawn and held: the others stay undecoded or indexed
    QList<int> m_times;
    int m_frame = 0;
    bool m_animating = false;
    QElapsedTimer m_shown;
};
