#include "core/compose/ComposerVariants.h"

#include "core/compose/CharacterCodes.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace calllink {

namespace {

// The three character grids, row by row in button order. "_" marks a cell that
// the variant fills: the kana switch of grid A, the cells "89" and "80" of grid C.
constexpr std::u16string_view GridA = u"あいうえおＡＢＣＤＥ"
                                      u"かきくけこＦＧＨＩＪ"
                                      u"さしすせそＫＬＭＮＯ"
                                      u"たちつてとＰＱＲＳＴ"
                                      u"なにぬねのＵＶＷＸＹ"
                                      u"はひふへほＺ？！，．"
                                      u"まみむめも１２３４５"
                                      u"や（ゆ）よ６７８９０"
                                      u"らりるれろゃゅょ。、"
                                      u"わをん゛゜っ：／－_";
constexpr std::u16string_view GridB = u"アイウエオＡＢＣＤ１"
                                      u"カキクケコＥＦＧＨ２"
                                      u"サシスセソＩＪＫＬ３"
                                      u"タチツテトＭＮＯＰ４"
                                      u"ナニヌネノＱＲＳＴ５"
                                      u"ハヒフヘホＵＶＷＸ６"
                                      u"マミムメモＹＺ？！７"
                                      u"ヤ（ユ）ヨ＃＊▼￥８"
                                      u"ラリルレロ↓↑●◎９"
                                      u"ワヲン゛゜／－＆\u3000０";
constexpr std::u16string_view GridC = u"アイウエオＡＢＣＤＥ"
                                      u"カキクケコＦＧＨＩＪ"
                                      u"サシスセソＫＬＭＮＯ"
                                      u"タチツテトＰＱＲＳＴ"
                                      u"ナニヌネノＵＶＷＸＹ"
                                      u"ハヒフヘホＺ？！－／"
                                      u"マミムメモ￥＆●◎□"
                                      u"ヤ（ユ）ヨ＊＃\u3000__"
                                      u"ラリルレロ１２３４５"
                                      u"ワヲン゛゜６７８９０";
static_assert(GridA.size() == CharacterCodeCount && GridB.size() == CharacterCodeCount &&
              GridC.size() == CharacterCodeCount);

constexpr char16_t Open = u'_';
constexpr int KanaSwitchButton = 99;
constexpr int FirstVariantCell = 78; // code "89"; the next button has "80"

constexpr char16_t Times = u'\u00D7';
constexpr char16_t MiddleDot = u'\u30FB';
constexpr char16_t HalfMiddleDot = u'\uFF65';
constexpr char16_t Triangle = u'\u25BC';

struct FreeData
{
    const char16_t *caption;
    std::u16string_view grid;
    char16_t x, y; // grid C's cells "89" and "80"
    const char *prefix;
    bool kanaSwitch;
};

constexpr std::array<FreeData, 8> FreeVariants = {{
    {u"フリーメッセージの設定 (DoCoMo CALL LINK)", GridA, Open, Open, "*2*2", true},
    {u"フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ,ﾊﾟﾙﾌｨｰﾍﾟﾝﾀﾞﾝﾄ)", GridB, Open, Open, "", false},
    {u"フリーメッセージの設定 (東京ﾃﾚﾒｯｾｰｼﾞ)", GridC, Times, Times, "*2*2", false},
    {u"フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ)", GridC, MiddleDot, MiddleDot, "*2*2", false},
    {u"フリーメッセージの設定 (中部ﾃﾚﾒｯｾｰｼﾞ)", GridC, Times, Times, "*6*6", false},
    {u"フリーメッセージの設定 (関西ﾃﾚﾒｯｾｰｼﾞ)", GridC, Triangle, HalfMiddleDot, "**9", false},
    {u"フリーメッセージの設定 (DoCoMo ｾﾝﾃｨｰｼﾘｰｽﾞ)", GridC, MiddleDot, MiddleDot, "*2*2", false},
    {u"フリーメッセージの設定 (NTT Personal きゃらメール)", GridC, Triangle, MiddleDot, "*2*2",
     false},
}};

struct SymbolData
{
    const char16_t *caption;
    const char16_t *text;
    const char *code;
    int row, column, rowSpan, columnSpan;
};

// Three symbols over the wide space key; KKForm2's tall 緊急 beside them.
constexpr std::array<SymbolData, 4> SymbolKeys1 = {{
    {u"－", u"－", "*2", 0, 0, 1, 1},
    {u"［", u"［", "*4", 0, 1, 1, 1},
    {u"］", u"］", "*6", 0, 2, 1, 1},
    {u"ｽﾍﾟｰｽ(空白)", u"\u3000", "*8", 1, 0, 1, 3},
}};
constexpr std::array<SymbolData, 5> SymbolKeys2 = {{
    {u"－", u"－", "*2", 0, 0, 1, 1},
    {u"(", u"（", "*4", 0, 1, 1, 1},
    {u")", u"）", "*6", 0, 2, 1, 1},
    {u"ｽﾍﾟｰｽ(空白)", u"\u3000", "*8", 1, 0, 1, 3},
    {u"緊急", u"Ｕ", "*0", 0, 3, 2, 1},
}};

QString fromUtf16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

ComposerVariant freeVariant(int form)
{
    const FreeData &data = FreeVariants[form - 1];
    ComposerVariant v;
    v.Name = QStringLiteral("FreeMessage%1").arg(form);
    v.Caption = fromUtf16(data.caption);
    v.FrameCaption = QStringLiteral("フリーメッセージ");
    v.KeyName = QStringLiteral("MessageBotton");
    v.BlockPrefix = QLatin1String(data.prefix);
    // The prefix's digits belong to the block: a pending block is counted as it
    // will stand in the message code once confirmed.
    v.PrefixDigits = int(std::count_if(v.BlockPrefix.begin(), v.BlockPrefix.end(),
                                       [](QChar c) { return c >= u'0' && c <= u'9'; }));
    v.KeySize = QSize(28, 24);
    for (int i = 0; i < CharacterCodeCount; ++i) {
        ComposerKey key;
        char16_t cell = data.grid[i];
        if (cell == Open && i == FirstVariantCell)
            cell = data.x;
        else if (cell == Open && i == FirstVariantCell + 1)
            cell = data.y;
        key.Caption = QString(QChar(cell));
        key.Text = key.Caption;
        key.Code = CharacterCode(i);
        key.Row = i / 10;
        key.Column = i % 10;
        if (data.kanaSwitch && i == KanaSwitchButton) {
            key.Caption = QStringLiteral("切替");
            key.Text.clear();
            key.KanaSwitch = true;
            key.ColumnSpan = 2;
        }
        v.Keys.append(key);
    }
    return v;
}

template <std::size_t N>
ComposerVariant symbolVariant(int form, const char16_t *caption,
                              const std::array<SymbolData, N> &keys)
{
    ComposerVariant v;
    v.Name = QStringLiteral("KKForm%1").arg(form);
    v.Caption = fromUtf16(caption);
    v.FrameCaption = QStringLiteral("記号");
    v.KeyName = QStringLiteral("SSCommand1");
    // No prefix is written, yet two digits are always counted for the block.
    v.PrefixDigits = 2;
    v.KeySize = QSize(48, 28);
    for (const SymbolData &s : keys)
        v.Keys.append({fromUtf16(s.caption), fromUtf16(s.text), QLatin1String(s.code), s.row,
                       s.column, s.rowSpan, s.columnSpan, false});
    return v;
}

} // namespace

const ComposerVariant *FreeMessageVariant(int form)
{
    static const QList<ComposerVariant> variants = [] {
        QList<ComposerVariant> all;
        for (int form = 1; form <= int(FreeVariants.size()); ++form)
            all.append(freeVariant(form));
        return all;
    }();
    return form >= 1 && form <= variants.size() ? &variants[form - 1] : nullptr;
}

const ComposerVariant *SymbolVariant(int form)
{
    static const QList<ComposerVariant> variants = {
        symbolVariant(1, u"記号\u3000（ＮＴＴ ＤｏＣｏＭｏ）", SymbolKeys1),
        symbolVariant(2, u"記号  (東京ﾃﾚﾒｯｾｰｼﾞ）", SymbolKeys2),
    };
    return form >= 1 && form <= variants.size() ? &variants[form - 1] : nullptr;
}

QChar Katakana(QChar c)
{
    // Hiragana ぁ to ゖ sit 0x60 below their katakana.
    if (c.unicode() >= 0x3041 && c.unicode() <= 0x3096)
        return QChar(c.unicode() + 0x60);
    return c;
}

} // namespace calllink
