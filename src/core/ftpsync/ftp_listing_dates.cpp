/*
 * Reads the pieces of a listing line's date and time, one space-free token at a time: month words
 * in many languages, numeric months, days, years, clock times, numeric dates and zone offsets.
 * Month words are looked up in a table built once on first use from the per-month word lists.
 * listedMonth falls back to a number with a non-ASCII suffix, then to re-reading raw bytes in
 * other encodings. listedNumber is the digit reader the rest build on. Each reader returns
 * nothing, or 0 for months, instead of a partial value, so a caller can try one reading after
 * another on the same token.
 */
#include "ftpsync/ftp_listing_dates.h"

#include "ftpsync/ftp_listing.h"
#include "util/native_name.h"

#include <QHash>
#include <QString>
#include <QStringDecoder>

namespace {

// Month names and abbreviations as "ls -l" prints them (the abbreviated, full and genitive forms of
// the languages it is run in, from English to Chinese), lower case, without their dots. Croatian "lip",
// "srp" and "lis" mean other months in Polish and Czech and are read as there.
const char* const kMonthWords[12] = {
    "jan january jän jänner janv janvier ene enero gen gennaio sty styczeń stycznia led leden ledna tammi "
    "tammik tammikuu oca ocak янв январь января січ січень січня ιαν ean eanáir gener ian ianuarie jaan "
    "jaanuar janeiro januar januari januarie januario januaro január janvāris janwaliyo janúar saus "
    "sausio sausis sij siječanj siječnja urt urtarrila xan xaneiro ιανουάριος ιανουαρίου сту студзень "
    "студзеня яну януари јан јануар јануари қаң қаңтар 一月",
    "feb february febr február februar fév févr février fev fevereiro febrero febbraio lut luty lutego "
    "úno únor února helmi helmik helmikuu şub şubat фев февр февраль февраля лют лютий лютого φεβ feabh "
    "feabhra febreiro febrer februari februarie februario februaro februāris febrúar febwaliyo ots "
    "otsaila vas vasario vasaris veebr veebruar velj veljača veljače φεβρουάριος φεβρουαρίου ақп ақпан "
    "лютага люты феб фебруар февруари 二月",
    "mar march mär märz mrz mrt maart mars marzo março márc március mart bře březen března maalis maalisk "
    "maaliskuu мар март марта бер березень березня μαρ kov kovas kovo mac marca marec maret marisi martie "
    "martio marto marts martxoa marzec març márta märts ožu ožujak ožujka μάρ μάρτιος μαρτίου нау наурыз "
    "сак сакавік сакавіка 三月",
    "apr april avr avril abr abril aprile kwi kwiecień kwietnia ápr április dub duben dubna huhti huhtik "
    "huhtikuu nis nisan апр апрель апреля кві квітень квітня απρ aib aibreán api apirila aprilie aprill "
    "aprilo apríl aprīlis apu apuli bal balandis balandžio tra travanj travnja απρίλιος απριλίου април "
    "кра красавік красавіка сәу сәуір 四月",
    "may mai maj mei mag maggio mayo maio máj május kvě květen května touko toukok toukokuu mayıs май мая "
    "тра травень травня μαΐ μαϊ beal bealtaine geg gegužė gegužės maa maayi maiatza maig maijs maja majo "
    "maí svi svibanj svibnja μάι μάιος μαΐου мам мамыр мај 五月",
    "jun june juin juni giu giugno junio junho jún június cze czerwiec czerwca čvn červen června kesä "
    "kesäk kesäkuu haz haziran июн июнь июня чер червень червня ιουν birž birželio birželis eka ekaina "
    "iun iunie junie junij juny juu juuni júní jūn jūnijs lipanj lipnja meith meitheamh xuñ xuño čen "
    "ιουνίου ιούν ιούνιος мау маусым чэр чэрвень чэрвеня юни јун јуни 六月",
    "jul july juil juillet juli lug luglio julio julho júl július lip lipiec lipca čvc červenec července "
    "heinä heinäk heinäkuu tem temmuz июл июль июля лип липень липня ιουλ iul iulie iúil jui julaayi "
    "julai julie julij juliol juuli júlí jūl jūlijs liep liepa liepos srpanj srpnja uzt uztaila xul xullo "
    "čec ιουλίου ιούλ ιούλιος ліп ліпень ліпеня шіл шілде юли јул јули 七月",
    "aug august août agosto ago augustus sie sierpień sierpnia srp srpen srpna elo elok elokuu ağu "
    "ağustos авг август августа сер серпень серпня αυγ abu abuztua ag agost agu agusito agustus aoû "
    "augusti augusto augusts augusztus avg avgust aŭg aŭgusto kol kolovoz kolovoza lún lúnasa ogos rugp "
    "rugpjūtis rugpjūčio ágú ágúst αυγούστου αύγ αύγουστος жні жнівень жніўня там тамыз 八月",
    "sep sept september septembre settembre set septiembre setembro szept szeptember wrz wrzesień "
    "września zář září syys syysk syyskuu eyl eylül сен сент сентябрь сентября вер вересень вересня σεπ "
    "ira iraila mfómh rugs rugsėjis rugsėjo ruj rujan rujna seb sebuttemba septembrie septembris "
    "septembro setembre σεπτέμβριος σεπτεμβρίου верасень верасня сеп септембар септември қыр қыркүйек 九月",
    "oct october octobre okt oktober ott ottobre octubre out outubro október paź październik października "
    "říj říjen října loka lokak lokakuu eki ekim окт октябрь октября жов жовтень жовтня οκτ dfómh "
    "octombrie oki okitobba oktobris oktobro oktoober spal spalio spalis urr urria οκτωβρίου οκτώβριος "
    "кас кастрычнік кастрычніка октобар октомври қаз қазан 十月",
    "nov november novembre noviembre novembro listopad listopadu lis marras marrask marraskuu kas kasım "
    "ноя нояб ноябрь ноября лис листопад листопада νοε aza azaroa lapkr lapkritis lapkričio noiembrie "
    "novemba novembris nóv nóvember samh samhain stu studeni studenoga νοέ νοέμβριος νοεμβρίου ліс "
    "лістапад лістапада нов новембар ное ноември қар қараша 十一月",
    "dec december déc décembre dez dezember dicembre dic diciembre dezembro gru grudzień grudnia pro "
    "prosinec prosince joulu jouluk joulukuu ara aralık дек декабрь декабря гру грудень грудня δεκ abe "
    "abendua decembre decembrie decembris decembro des desemba desember desembre dets detsember dis "
    "disember gruod gruodis gruodžio noll nollaig prosinac prosinca δεκέμβριος δεκεμβρίου декември дец "
    "децембар жел желтоқсан сне снежань снежня 十二月",
};

// Built once, on the first call, from the space-separated words of each month's entry.
// QHash::insert replaces an existing key, so a word listed under two months would map to the later
// one.
const QHash<QString, int>& monthTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (int m = 0; m < 12; ++m)
            for (const QString& word : QString::fromUtf8(kMonthWords[m]).split(u' ', Qt::SkipEmptyParts))
                t.insert(word, m + 1);
        return t;
    }();
    return table;
}

// Strips one trailing dot, then a Catalan "d’" or "d'", then looks the token up in lower case. For
// example "févr." becomes "févr" and gives 2, and "d’abr." becomes "abr" and gives 4. Any token
// that is empty after stripping, or longer than 12 characters, gives 0 without a lookup.
int monthWord(QStringView token)
{
    if (token.endsWith(u'.'))
        token.chop(1);
    // Catalan runs "de" into months that start with a vowel: "d’abr.".
    if (token.startsWith(u"d’") || token.startsWith(u"d'"))
        token = token.sliced(2);
    if (token.isEmpty() || token.size() > 12)
        return 0;
    return monthTable().value(token.toString().toLower(), 0);
}

// QChar::isDigit would also accept the decimal digits of other scripts, which listedNumber could
// not turn into a value.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number at the start of token when the rest is a short suffix of characters outside ASCII: a CJK
// "月", "日", "年" in UTF-8 or, carried as raw bytes, in GBK, Big5, Shift-JIS or EUC-KR.
std::optional<int> numberWithWideSuffix(QStringView token, int maxDigits)
{
    qsizetype digits = 0;
    while (digits < token.size() && isAsciiDigit(token[digits]))
        ++digits;
    const qsizetype suffix = token.size() - digits;
    // Needs one to maxDigits leading digits and one to three trailing characters, each at or above
    // U+0080. "3月" has one digit and a one-character suffix and gives 3. A bare "12", or "12a",
    // gives nothing.
    if (digits == 0 || digits > maxDigits || suffix < 1 || suffix > 3)
        return std::nullopt;
    for (QChar c : token.sliced(digits))
        if (c.unicode() < 0x80)
            return std::nullopt;
    // The dereference holds because the prefix is all ASCII digits and no longer than maxDigits.
    // The callers here pass 2 or 4, which is within listedNumber's default limit of 18.
    return static_cast<int>(*listedNumber(token.first(digits)));
}

} // namespace

// Signs, spaces and empty text give nothing. At the default limit of 18 digits the value stays
// below 10^18, so it cannot overflow qint64.
std::optional<qint64> listedNumber(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// Tries month words first, then a CJK-suffixed number from 1 to 12. "13月" is not taken as a month
// and falls through to the raw-byte reading.
int listedMonth(QStringView token)
{
    if (const int m = monthWord(token))
        return m;
    if (const auto n = numberWithWideSuffix(token, 2); n && *n >= 1 && *n <= 12)
        return *n;
    // A month name from a server whose locale is not UTF-8 (German "Mär" in Latin-1, Russian in CP1251
    // or KOI8-R) arrives as raw bytes.
    if (token.size() <= 24 && hasRawBytes(token)) {
        const QByteArray bytes = nameToBytes(token);
        if (const int m = monthWord(QString::fromLatin1(bytes)))
            return m;
        for (const char* codec : { "windows-1251", "KOI8-R" }) {
            // An encoding this Qt build cannot decode gives an invalid decoder and is skipped, not
            // treated as an error.
            QStringDecoder decoder(codec);
            if (decoder.isValid())
                if (const int m = monthWord(QString(decoder.decode(bytes))))
                    return m;
        }
    }
    return 0;
}

int listedNumericMonth(QStringView token)
{
    if (token.endsWith(u'.'))
        token.chop(1);
    // "7." gives 7, while "13" and the three-digit "007" give 0.
    const auto month = listedNumber(token, 2);
    return month && *month >= 1 && *month <= 12 ? static_cast<int>(*month) : 0;
}

std::optional<std::pair<int, int>> listedMonthDay(QStringView token)
{
    const auto date = listedRunTogetherDate(token);
    // Only the form without a year is accepted. "7月14日" gives (7, 14), but "2019年10月14日" gives
    // nothing.
    if (!date || date->year)
        return std::nullopt;
    return std::pair { date->month, date->day };
}

std::optional<NumericDate> listedRunTogetherDate(QStringView token)
{
    qsizetype i = 0;
    // Both lambdas advance the shared cursor i. digits reads a run of one or two digits, and wide
    // reads a run of non-ASCII characters and returns its length. For "2019年10月14日" the year takes
    // 0..4, "年" moves i to 5, month "10" moves it to 7, "月" to 8, day "14" to 10, and "日" is the
    // suffix. This ends at the token's end and gives {2019, 10, 14}.
    auto digits = [&] {
        const qsizetype start = i;
        while (i < token.size() && isAsciiDigit(token[i]))
            ++i;
        return i - start >= 1 && i - start <= 2 ? listedNumber(token.sliced(start, i - start)) : std::nullopt;
    };
    auto wide = [&] {
        const qsizetype start = i;
        while (i < token.size() && token[i].unicode() >= 0x80)
            ++i;
        return i - start;
    };
    std::optional<qint64> year;
    // The year part is only tried when the fifth character is non-ASCII and the first four are
    // digits. Otherwise year stays empty and reading starts at the month.
    if (token.size() > 4 && token[4].unicode() >= 0x80 && (year = listedNumber(token.first(4)))) {
        i = 4;
        if (*year < 1000 || wide() < 1)
            return std::nullopt;
    }
    const auto month = digits();
    // The month must be followed by at least one non-ASCII character, so "7-14" is not a
    // run-together date.
    if (!month || wide() < 1)
        return std::nullopt;
    const auto day = digits();
    const qsizetype suffix = wide();
    // The suffix after the day may be absent, as in "7月14", or up to three characters long, as a
    // CJK character carried as raw bytes can be. Nothing may follow it.
    if (!day || suffix > 3 || i != token.size() || *month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;
    return NumericDate { static_cast<int>(year.value_or(0)), static_cast<int>(*month), static_cast<int>(*day) };
}

std::optional<int> listedDay(QStringView token)
{
    std::optional<int> day;
    // The three forms are "5." with a dot, a token ending in a digit that must then be all digits,
    // and "17日" with a CJK suffix. Zero and values over 31 are rejected.
    if (token.endsWith(u'.'))
        day = listedNumber(token.chopped(1), 2);
    else if (!token.isEmpty() && isAsciiDigit(token.back()))
        day = listedNumber(token, 2);
    else
        day = numberWithWideSuffix(token, 2);
    if (!day || *day < 1 || *day > 31)
        return std::nullopt;
    return day;
}

std::optional<int> listedYear(QStringView token)
{
    std::optional<qint64> year;
    // "2003", "2003." and "2003年" give 2003. Two-digit years, and values under 1000 such as
    // "0999", give nothing.
    if (token.size() == 4)
        year = listedNumber(token);
    else if (token.size() == 5 && token.endsWith(u'.'))
        year = listedNumber(token.first(4));
    else if (token.size() > 4)
        year = numberWithWideSuffix(token, 4);
    if (!year || *year < 1000 || *year > 9999)
        return std::nullopt;
    return static_cast<int>(*year);
}

std::optional<QTime> listedClock(QStringView token, FtpTimePrecision& precision)
{
    QList<QStringView> parts = token.split(u':');
    if (parts.size() == 1) {
        // "03.07" (Hungarian, Czech, Italian, Finnish and Swedish locales): always two digits each.
        parts = token.split(u'.');
        if (parts.size() != 2 || parts[0].size() != 2 || parts[1].size() != 2)
            return std::nullopt;
    }
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const auto hour = listedNumber(parts[0], 2);
    const auto minute = listedNumber(parts[1], 2);
    if (!hour || !minute || *hour > 23 || *minute > 59)
        return std::nullopt;
    int second = 0;
    // precision is written only after the hour and minute are valid. A failure in the seconds part
    // leaves it at Minute, so callers should not read it when nothing is returned.
    precision = FtpTimePrecision::Minute;
    if (parts.size() == 3) {
        QStringView s = parts[2];
        if (const qsizetype dot = s.indexOf(u'.'); dot >= 0) {
            // A fraction of up to nine digits is checked and then dropped. "12:00:05.123" gives
            // 12:00:05, and "12:00:05." gives nothing because its fraction is empty.
            if (!listedNumber(s.sliced(dot + 1), 9))
                return std::nullopt;
            s = s.first(dot);
        }
        const auto value = listedNumber(s, 2);
        if (!value || *value > 60)
            return std::nullopt;
        // A leap second of 60 is read as 59 because QTime rejects 60. "23:59:60" gives 23:59:59 at
        // Second precision.
        second = static_cast<int>(qMin<qint64>(*value, 59));
        precision = FtpTimePrecision::Second;
    }
    return QTime(static_cast<int>(*hour), static_cast<int>(*minute), second);
}

std::optional<NumericDate> numericDate(QStringView token, bool dayFirst)
{
    // "10.12." (Finnish): day and month.
    if (token.endsWith(u'.') && token.count(u'.') == 2) {
        const QList<QStringView> parts = token.chopped(1).split(u'.');
        const auto day = listedNumber(parts[0], 2);
        const auto month = listedNumber(parts[1], 2);
        if (!day || !month || *day < 1 || *day > 31 || *month < 1 || *month > 12)
            return std::nullopt;
        return NumericDate { 0, static_cast<int>(*month), static_cast<int>(*day) };
    }
    QChar separator;
    // If a token holds more than one kind of separator, the last found in the order '-', '/', '.'
    // is used. "2012-02.07" is then split on '.', its "2012-02" part fails as a number, and
    // nothing is returned.
    for (QChar c : { u'-', u'/', u'.' })
        if (token.contains(c))
            separator = c;
    if (separator.isNull())
        return std::nullopt;
    const QList<QStringView> parts = token.split(separator);
    if (parts.size() != 2 && parts.size() != 3)
        return std::nullopt;
    QList<int> values;
    for (QStringView part : parts) {
        const auto value = listedNumber(part, 4);
        // Each part must have two or four digits. A one-digit part is allowed only in a three-part
        // date, so "2003-4-5" and "4-5-2003" are read, but "1-2" is not.
        if (!value || (part.size() != 2 && part.size() != 4 && !(part.size() == 1 && parts.size() == 3)))
            return std::nullopt;
        values.append(static_cast<int>(*value));
    }
    NumericDate d;
    if (parts.size() == 2) {
        // Two parts must be two digits each and are read as month then day, with no year: "02-07"
        // gives 7 February.
        if (parts[0].size() != 2 || parts[1].size() != 2)
            return std::nullopt;
        d.month = values[0], d.day = values[1];
    } else if (parts[0].size() == 4) {
        d.year = values[0], d.month = values[1], d.day = values[2];
    } else if (parts[2].size() == 4 || parts[2].size() == 2) {
        // A two-digit year below 70 gives 20xx, and any other gives 19xx. "12-30-97" gives 1997,
        // and "24-04-03" gives 2003.
        d.year = parts[2].size() == 4 ? values[2] : values[2] + (values[2] < 70 ? 2000 : 1900);
        // If the first number is over 12, it must be the day. Otherwise dayFirst decides, but only
        // when the second number could itself be a month. "04-05-2003" gives April 5, or 4 May
        // when dayFirst is set. "12-30-97" stays month 12, day 30 either way.
        const bool swap = values[0] > 12 || (dayFirst && values[1] <= 12);
        d.month = swap ? values[1] : values[0];
        d.day = swap ? values[0] : values[1];
    } else {
        return std::nullopt;
    }
    // The day is only checked against 31, so "02-31-2003" passes here. The QDate callers build
    // from it is then invalid.
    if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31)
        return std::nullopt;
    return d;
}

std::optional<int> zoneOffset(QStringView token)
{
    // "+0800" gives 28800, and "-0330" gives -12600. Hours over 14 are rejected, since no zone is
    // further than that from UTC.
    if (token.size() != 5 || (token[0] != u'+' && token[0] != u'-'))
        return std::nullopt;
    const auto hours = listedNumber(token.sliced(1, 2));
    const auto minutes = listedNumber(token.sliced(3, 2));
    if (!hours || !minutes || *hours > 14 || *minutes > 59)
        return std::nullopt;
    const int seconds = static_cast<int>(*hours * 3600 + *minutes * 60);
    return token[0] == u'-' ? -seconds : seconds;
}
