#include "gif_player.h"

#include <QTimer>
#include <algorithm>

// The one animation timer of the process.
class GifClock : public QObject {
public:
    static GifClock& instance()
    {
        static GifClock clock;
        return clock;
    }

    void add(GifPlayer* player)
    {
        if (!m_players.contains(player))
            m_players.append(player);
        retime();
    }
    void remove(GifPlayer* player)
    {
        m_players.removeAll(player);
        retime();
    }
    void retime()
    {
        int shortest = 0;
        for (GifPlayer* player : std::as_const(m_players)) {
            const int time = player->shortestTime();
            shortest = shortest == 0 ? time : std::min(shortest, time);
        }
        if (m_players.isEmpty()) {
            m_timer.stop();
            return;
        }
        const int period = std::max(GifPlayer::kShortestTick, shortest);
        if (!m_timer.isActive() || m_timer.interval() != period)
            m_timer.start(period);
    }
    int interval() const { return m_timer.isActive() ? m_timer.interval() : 0; }

private:
    GifClock()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A player may be removed while ticking (its picture replaced): walk a copy.
            const QList<GifPlayer*> players = m_players;
            for (GifPlayer* player : players) {
                if (m_players.contains(player))
                    player->tick();
            }
        });
    }

    QList<GifPlayer*> m_players;
    QTimer m_timer;
};

GifPlayer::GifPlayer(GifImage gif, QObject* parent)
    : QObject(parent)
    , m_gif(std::make_shared<GifImage>(std::move(gif)))
{
    // The delays are read without decoding: a frame's pixels are decoded when it is first shown.
    for (int i = 0; i < m_gif->frameCount(); ++i)
        m_times.append(m_gif->delayOf(i));
    m_current = m_gif->renderFrame(0);
    m_shown.start();
}

GifPlayer::~GifPlayer()
{
    GifClock::instance().remove(this);
}

QImage GifPlayer::currentImage() const
{
    return m_current;
}

void GifPlayer::setDisplayTime(int frame, int ms)
{
    if (frame < 0 || frame >= m_times.size())
        return;
    m_times[frame] = ms;
    if (m_animating)
        GifClock::instance().retime();
}

void GifPlayer::setAnimating(bool on)
{
    m_animating = on;
    // A single picture has nothing to move on to: it needs no clock.
    if (on && frameCount() > 1) {
        m_shown.start();
        GifClock::instance().add(this);
    } else {
        GifClock::instance().remove(this);
    }
}

int GifPlayer::clockInterval()
{
    return GifClock::instance().interval();
}

void GifPlayer::tick()
{
    if (m_decoding || m_shown.elapsed() < m_times.value(m_frame) - kTolerance)
        return;
    const int next = (m_frame + 1) % frameCount();
    if (m_gif->isDecoded(next)) {
        showFrame(next);
        return;
    }
    m_decoding = true;
    m_decodes.start([gif = m_gif, next, this](const std::shared_ptr<LoadTicket>& ticket) {
        // Pool thread: only this frame of the image is touched until the step below has run.
        gif->frame(next);
        LoadTicket::post(ticket, [this, next] {
            m_decodes.finish();
            m_decoding = false;
            if (m_animating)
                showFrame(next);
        });
    });
}

void GifPlayer::showFrame(int frame)
{
    m_frame = frame;
    m_current = m_gif->renderFrame(m_frame);
    m_shown.start();
    emit frameChanged(m_frame);
}

int GifPlayer::shortestTime() const
{
    return m_times.isEmpty() ? 0 : *std::min_element(m_times.begin(), m_times.end());
}
