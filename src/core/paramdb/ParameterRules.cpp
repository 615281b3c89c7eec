/*
 * Holds the shared parameter table and its source path as function-local statics, and converts
 * between value texts, 16-bit register values and register addresses. scanNumber splits a text's
 * leading number into digits and a decimal exponent. leadingNumber turns that into a double with
 * one rounding, and ParseValueText into a register value scaled by the decimal places, exactly.
 * Limits resolve through FindParameter against whatever list the table holds at the time. Sorting
 * of the table and its option lists, and run-state checks, complete it.
 */
#include "ParameterRules.h"

#include "link/Link.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dr420 {

QString &ParameterTableSource()
{
    static QString path;
    return path;
}

std::vector<ParameterRecord> &ParameterTable()
{
    static std::vector<ParameterRecord> table;
    return table;
}

QString FormatRawValue(uint16_t raw, int sign, int zpoint)
{
    // Decimal places outside 0..4 give an empty text.
    if (zpoint < 0 || zpoint > 4)
        return QString();
    // With sign set, 0xFFFF is -1, shown with 2 places as "-0.01"; unsigned it is "655.35".
    const double value = sign ? double(int16_t(raw)) : double(raw);
    return QString::asprintf("%.*f", zpoint, value / std::pow(10.0, zpoint));
}

namespace {
// The leading number of a text, as its digits and a decimal exponent, so that
// scaling stays exact.
struct DecimalNumber {
    bool found = false;
    bool negative = false;
    QString digits; // integer and fraction digits together
    long exponent = 0;
};

DecimalNumber scanNumber(const QString &input)
{
    const QString t = input.trimmed();
    DecimalNumber n;
    int i = 0;
    // At most one sign, taken before the digits.
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        n.negative = t[i++] == QLatin1Char('-');
    int intDigits = 0;
    // ASCII digits only; isDigit alone would also take digits of other scripts.
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128) {
        n.digits += t[i++];
        ++intDigits;
    }
    int fracDigits = 0;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        int j = i + 1;
        while (j < t.size() && t[j].isDigit() && t[j].unicode() < 128) {
            n.digits += t[j++];
            ++fracDigits;
        }
        // A lone "." is left unread, while "5." and ".5" both count.
        if (intDigits + fracDigits > 0)
            i = j;
    }
    // No digit at all means no number, whatever follows.
    if (intDigits + fracDigits == 0)
        return DecimalNumber{};
    n.found = true;
    n.exponent = -fracDigits;
    // An "e" with no digits after it is ignored: "1e" reads as 1.
    if (i < t.size() && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        int j = i + 1;
        bool expNegative = false;
        if (j < t.size() && (t[j] == QLatin1Char('+') || t[j] == QLatin1Char('-')))
            expNegative = t[j++] == QLatin1Char('-');
        long e = 0;
        bool any = false;
        while (j < t.size() && t[j].isDigit() && t[j].unicode() < 128) {
            // Capped at 100000 so a long exponent cannot overflow.
            e = std::min<long>(e * 10 + t[j++].digitValue(), 100000);
            any = true;
        }
        if (any)
            n.exponent += expNegative ? -e : e;
    }
    return n;
}
} // namespace

double leadingNumber(const QString &text)
{
    const DecimalNumber n = scanNumber(text);
    if (!n.found)
        return 0;
    // Let the C library round the decimal text once, correctly.
    const QByteArray s = (n.negative ? "-" : "") + n.digits.toLatin1() + "e" + QByteArray::number(qlonglong(n.exponent));
    // "-12.5e1" arrives as digits 125 with exponent 0 and is parsed as "-125e0".
    return std::strtod(s.constData(), nullptr);
}

uint16_t ParseValueText(const QString &text, int /*sign*/, int zpoint)
{
    DecimalNumber n = scanNumber(text);
    if (!n.found)
        return 0;
    // "12.5" with 2 places: digits 125, exponent -1, shift 1, giving 1250; "1.234" with 2 places:
    // shift -1 drops a digit, giving 123, so extra places are cut, not rounded.
    const long shift = n.exponent + ((zpoint >= 1 && zpoint <= 4) ? zpoint : 0);
    QString digits = n.digits;
    if (shift < 0) {
        digits.chop(int(std::min<long>(-shift, digits.size())));
    } else {
        // Only the low 16 bits are kept, so beyond 30 digits nothing changes them.
        digits += QString(int(std::min<long>(shift, 30)), QLatin1Char('0'));
    }
    // value mod 2^16 over the decimal digits: no overflow whatever their number.
    uint32_t low = 0;
    for (QChar c : digits)
        low = (low * 10 + uint32_t(c.digitValue())) & 0xFFFF;
    // Two's complement in 16 bits: "-1" gives 0xFFFF, whatever `sign` says.
    if (n.negative)
        low = (0x10000 - low) & 0xFFFF;
    return uint16_t(low);
}

namespace {
// The number as the address rule reads it: no dashes, no blanks around, upper case.
QString addressForm(const QString &pno)
{
    QString t = pno;
    t.remove(QLatin1Char('-'));
    return t.trimmed().toUpper();
}

int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}
} // namespace

uint16_t PnoToAddress(const QString &pno)
{
    const QString t = addressForm(pno);
    // Missing characters count as null, so short numbers give 0 for those parts.
    const QChar c0 = t.size() > 0 ? t[0] : QChar();
    const QChar c1 = t.size() > 1 ? t[1] : QChar();
    int high = 0;
    if (c0 == QLatin1Char('U'))
        high = 0x1000;
    else if (c0 == QLatin1Char('P'))
        high = 0xA000;
    else if (c0 >= QLatin1Char('A') && c0 <= QLatin1Char('F'))
        high = hexDigit(c0) * 0x1000;
    // Only 0-9 and upper-case A-F count as the second digit; anything else adds nothing.
    int middle = hexDigit(c1) >= 0 ? hexDigit(c1) * 0x100 : 0;
    // "FH01" gives 0x1000 + 0x0F00 + 1 = 0x1F01.
    if (c0 == QLatin1Char('F') && c1 == QLatin1Char('H')) {
        high = 0x1000;
        middle = 0x0F00;
    }
    // The rest counts as a plain decimal number (not BCD): A215 ends in fifteen.
    int low = 0;
    // "A215" gives 0xA000 + 0x200 + 15 = 0xA20F; "P0-05" becomes "P005", 0xA005; reading stops at
    // the first non-digit.
    for (int i = 2; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i)
        low = (low * 10 + t[i].digitValue()) & 0xFFFF;
    return uint16_t(high + middle + low);
}

bool PnoHasRegister(const QString &pno)
{
    const QString t = addressForm(pno);
    // Only four-character forms have a register; the last two must be decimal digits.
    if (t.size() != 4)
        return false;
    const auto isDecimal = [](QChar c) { return hexDigit(c) >= 0 && hexDigit(c) <= 9; };
    const QChar c0 = t[0];
    const bool first = c0 == QLatin1Char('U') || c0 == QLatin1Char('P') || (c0 >= QLatin1Char('A') && c0 <= QLatin1Char('F'));
    const bool second = hexDigit(t[1]) >= 0 || (c0 == QLatin1Char('F') && t[1] == QLatin1Char('H'));
    return first && second && isDecimal(t[2]) && isDecimal(t[3]);
}

int OptionKey(const QString &option)
{
    int i = 0;
    while (i < option.size() && option[i] == QLatin1Char(' '))
        ++i;
    const QString rest = option.mid(i);
    const int colon = rest.indexOf(QLatin1Char(':'));
    // Without a colon the whole text is the key.
    const QString key = colon < 0 ? rest : rest.left(colon);
    if (!key.isEmpty() && key[0] >= QLatin1Char('A') && key[0] <= QLatin1Char('F'))
        return key[0].unicode() - 'A' + 10;
    // A key starting with A-F gives 10-15 ("B:..." is 11); otherwise a signed decimal clamped to
    // int's maximum, and a key without digits gives 0.
    int j = 0;
    bool negative = false;
    if (j < key.size() && (key[j] == QLatin1Char('+') || key[j] == QLatin1Char('-')))
        negative = key[j++] == QLatin1Char('-');
    long value = 0;
    while (j < key.size() && key[j].isDigit() && key[j].unicode() < 128)
        value = std::min<long>(value * 10 + key[j++].digitValue(), std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

int FindParameterIndex(const QString &pno)
{
    // A linear scan on trimmed numbers; the first match wins.
    const QString wanted = pno.trimmed();
    const auto &table = ParameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].PNO.trimmed() == wanted)
            return int(i);
    return -1;
}

bool FindParameter(const QString &pno, ParameterRecord &out)
{
    const int i = FindParameterIndex(pno);
    if (i < 0)
        return false;
    out = ParameterTable()[size_t(i)];
    return true;
}

bool ResolveLimits(const ParameterRecord &r, QString *lower, QString *upper)
{
    ParameterRecord ref;
    // A set flag means MinVal names another parameter whose current value is the bound; if it is
    // not in the table, the limits cannot be resolved.
    if (r.MinLmt) {
        if (!FindParameter(r.MinVal, ref))
            return false;
        *lower = ref.Value;
    } else {
        *lower = r.MinVal;
    }
    if (r.MaxLmt) {
        if (!FindParameter(r.MaxVal, ref))
            return false;
        *upper = ref.Value;
    } else {
        *upper = r.MaxVal;
    }
    return true;
}

bool CheckLimits(const ParameterRecord &r)
{
    // Selection and multi-digit values are not range-checked.
    if (r.MultiLmt != 0 || r.InputType != 0)
        return true;
    QString lower;
    QString upper;
    if (!ResolveLimits(r, &lower, &upper))
        return false;
    const double value = leadingNumber(r.Value);
    // Bounds are inclusive, and a text without a leading number counts as 0.
    return !(value > leadingNumber(upper) || value < leadingNumber(lower));
}

void SortParameterTable()
{
    // The table's order is by character code, so "A10" sorts before "A2".
    auto &table = ParameterTable();
    // Character-code order of the numbers; a stable sort keeps duplicates in file order.
    std::stable_sort(table.begin(), table.end(), [](const ParameterRecord &a, const ParameterRecord &b) {
        return a.PNO < b.PNO;
    });
}

void SortOptionLists()
{
    const auto byKey = [](QStringList &list) {
        std::stable_sort(list.begin(), list.end(),
                         [](const QString &a, const QString &b) { return OptionKey(a) < OptionKey(b); });
    };
    for (ParameterRecord &r : ParameterTable()) {
        // Selection parameters sort Options[0]; multi-digit ones sort the lists of digits 1 to 5.
        if (!r.InputType)
            continue;
        if (r.MultiLmt) {
            for (int k = 1; k <= 5; ++k)
                byKey(r.Options[size_t(k)]);
        } else {
            byKey(r.Options[0]);
        }
    }
}

bool IsDriveRunning()
{
    uint16_t state = 0;
    // A failed state read makes the drive neither running nor stopped.
    return readRunState(&state) && state != kRunStateStopped;
}

bool IsDriveStopped()
{
    uint16_t state = 0;
    return readRunState(&state) && state == kRunStateStopped;
}

} // namespace dr420
