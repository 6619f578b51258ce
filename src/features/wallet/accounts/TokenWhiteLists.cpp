#include "TokenWhiteLists.h"

using namespace Qt::StringLiterals;

namespace quelt {

const QList<WhiteListEthereumToken> &ethereumWhiteList()
{
    // Mainnet contracts in EIP-55 case, in the order the list shows them.
    static const QList<WhiteListEthereumToken> list{
    {u"0x960b236A07cf122663c4303350609A66A7B288C0"_qs, u"Aragon"_qs, u"ANT"_qs, false},
    {u"0xf51EBf9a26DbC02B13F8B3a9110dac47a4d62D78"_qs, u"APIX"_qs, u"APIX"_qs, false},
    {u"0x0D8775F648430679A709E98d2b0Cb6250d2887EF"_qs, u"Basic Attention Token"_qs, u"BAT"_qs, false},
    {u"0xFC29B6e626B67776675FfF55d5BC0452d042F434"_qs, u"BHEX Token"_qs, u"BHT"_qs, false},
    {u"0x1F573D6Fb3F13d689FF844B4cE37794d79a7FF1C"_qs, u"Bancor"_qs, u"BNT"_qs, false},
    {u"0xb683D83a532e2Cb7DFa5275eED3698436371cc9f"_qs, u"BTU Protocol"_qs, u"BTU"_qs, false},
    {u"0xaaAEBE6Fe48E54f431b0C390CfaF0b017d09D42d"_qs, u"Celsius"_qs, u"CEL"_qs, false},
    {u"0xba9d4199faB4f26eFE3551D490E3821486f135Ba"_qs, u"SwissBorg"_qs, u"CHSB"_qs, false},
    {u"0xc00e94Cb662C3520282E6f5717214004A7f26888"_qs, u"Compound"_qs, u"COMP"_qs, false},
    {u"0xA0b73E1Ff0B80914AB6fe0444E65848C4C34450b"_qs, u"Crypto.com Coin"_qs, u"CRO"_qs, false},
    {u"0x08389495D7456E1951ddF7c3a1314A4bfb646d8B"_qs, u"Crypterium"_qs, u"CRPT"_qs, true},
    {u"0xBe428c3867F05deA2A89Fc76a102b544eaC7f772"_qs, u"CyberVein"_qs, u"CVT"_qs, false},
    {u"0x6B175474E89094C44Da98b954EedeAC495271d0F"_qs, u"Dai"_qs, u"DAI"_qs, false},
    {u"0x0Cf0Ee63788A0849fE5297F3407f701E122cC023"_qs, u"Streamr"_qs, u"DATA"_qs, true},
    {u"0x1C83501478f1320977047008496DACBD60Bb15ef"_qs, u"Digitex Futures"_qs, u"DGTX"_qs, true},
    {u"0x419c4dB4B9e25d6Db2AD9691ccb832C8D9fDA05E"_qs, u"Dragonchain"_qs, u"DRGN"_qs, false},
    {u"0x973e52691176d36453868D9d86572788d27041A9"_qs, u"DxChain Token"_qs, u"DX"_qs, false},
    {u"0x73Cee8348b9bDd48c64E13452b8a6fbc81630573"_qs, u"Egoras"_qs, u"EGR"_qs, false},
    {u"0xbf2179859fc6D5BEE9Bf9158632Dc51678a4100e"_qs, u"aelf"_qs, u"ELF"_qs, false},
    {u"0xF629cBd94d3791C9250152BD8dfBDF380E2a3B9c"_qs, u"Enjin Coin"_qs, u"ENJ"_qs, false},
    {u"0xdB25f211AB05b1c97D595516F45794528a807ad8"_qs, u"STASIS EURO"_qs, u"EURS"_qs, false},
    {u"0x6810e776880C02933D47DB1b9fc05908e5386b96"_qs, u"Gnosis"_qs, u"GNO"_qs, false},
    {u"0xa74476443119A942dE498590Fe1f2454d7D4aC0d"_qs, u"Golem"_qs, u"GNT"_qs, true},
    {u"0xE66747a101bFF2dBA3697199DCcE5b743b454759"_qs, u"GateChain Token"_qs, u"GT"_qs, false},
    {u"0xF1290473E210b2108A85237fbCd7b6eb42Cc654F"_qs, u"HedgeTrade"_qs, u"HEDG"_qs, false},
    {u"0x6c6EE5e31d828De241282B9606C8e98Ea48526E2"_qs, u"Holo"_qs, u"HOT"_qs, false},
    {u"0xa66Daa57432024023DB65477BA87D4E7F5f95213"_qs, u"Huobi Pool Token"_qs, u"HPT"_qs, false},
    {u"0x6f259637dcD74C767781E37Bc6133cd6A68aa161"_qs, u"Huobi Token"_qs, u"HT"_qs, false},
    {u"0xdF574c24545E5FfEcb9a659c229253D4111d87e1"_qs, u"HUSD"_qs, u"HUSD"_qs, false},
    {u"0xE99A894a69d7c2e3C92E61B64C505A6a57d2bC07"_qs, u"Hyperion"_qs, u"HYN"_qs, false},
    {u"0xB705268213D593B8FD88d3FDEFF93AFF5CbDcfAE"_qs, u"IDEX"_qs, u"IDEX"_qs, false},
    {u"0x039B5649A59967e3e936D7471f9c3700100Ee1ab"_qs, u"KuCoin Token"_qs, u"KCS"_qs, false},
    {u"0xdd974D5C2e2928deA5F71b9825b8b646686BD200"_qs, u"Kyber Network"_qs, u"KNC"_qs, false},
    {u"0x80fB784B7eD66730e8b1DBd9820aFD29931aab03"_qs, u"ETHLend"_qs, u"LEND"_qs, true},
    {u"0x2AF5D2aD76741191D15Dfe7bF6aC92d4Bd912Ca3"_qs, u"Bitfinex LEO Token"_qs, u"LEO"_qs, false},
    {u"0x514910771AF9Ca656af840dff83E8264EcF986CA"_qs, u"ChainLink Token"_qs, u"LINK"_qs, false},
    {u"0xBBbbCA6A901c926F240b89EacB641d8Aec7AEafD"_qs, u"Loopring"_qs, u"LRC"_qs, false},
    {u"0x0F5D2fB29fb7d3CFeE444a200298f468908cC942"_qs, u"Decentraland"_qs, u"MANA"_qs, false},
    {u"0x7D1AfA7B718fb893dB30A3aBc0Cfc608AaCfeBB0"_qs, u"Matic Network"_qs, u"MATIC"_qs, false},
    {u"0xB63B606Ac810a52cCa15e44bB630fd42D8d1d83d"_qs, u"Crypto.com"_qs, u"MCO"_qs, false},
    {u"0x9f8F72aA9304c8B593d555F12eF6589cC3A579A2"_qs, u"Maker"_qs, u"MKR"_qs, false},
    {u"0x653430560bE843C4a3D143d0110e896c2Ab8ac0D"_qs, u"Molecular Future"_qs, u"MOF"_qs, false},
    {u"0x1776e1F26f98b1A5dF9cD347953a26dd3Cb46671"_qs, u"Numeraire"_qs, u"NMR"_qs, false},
    {u"0xA15C7Ebe1f07CaF6bFF097D8a589fb8AC49Ae5B3"_qs, u"Pundi X"_qs, u"NPXS"_qs, false},
    {u"0x75231F58b43240C9718Dd58B4967c5114342a86c"_qs, u"OKB"_qs, u"OKB"_qs, false},
    {u"0xd26114cd6EE289AccF82350c8d8487fedB8A0C07"_qs, u"OmiseGO"_qs, u"OMG"_qs, false},
    {u"0xff56Cc6b1E6dEd347aA0B7676C85AB0B3D08B0FA"_qs, u"Orbs"_qs, u"ORBS"_qs, false},
    {u"0x8E870D67F660D95d5be530380D0eC0bd388289E1"_qs, u"Paxos Standard"_qs, u"PAX"_qs, false},
    {u"0x45804880De22913dAFE09f4980848ECE6EcbAf78"_qs, u"PAX Gold"_qs, u"PAXG"_qs, false},
    {u"0x595832F8FC6BF59c85C527fEC3740A1b7a361269"_qs, u"Power Ledger"_qs, u"POWR"_qs, false},
    {u"0x4a220E6096B25EADb88358cb44068A3248254675"_qs, u"Quant"_qs, u"QNT"_qs, false},
    {u"0xF970b8E36e23F7fC3FD752EeA86f8Be8D83375A6"_qs, u"Ripio Credit Network"_qs, u"RCN"_qs, false},
    {u"0x408e41876cCCDC0F92210600ef50372656052a38"_qs, u"Ren"_qs, u"REN"_qs, false},
    {u"0x1985365e9f78359a9B6AD760e32412f4a445E862"_qs, u"Augur"_qs, u"REP"_qs, false},
    {u"0x607F4C5BB672230e8672085532f7e901544a7375"_qs, u"iExec RLC"_qs, u"RLC"_qs, false},
    {u"0x8762db106B2c2A0bccB3A80d1Ed41273552616E8"_qs, u"Reserve Rights"_qs, u"RSR"_qs, true},
    {u"0x744d70FDBE2Ba4CF95131626614a1763DF805B9E"_qs, u"Status"_qs, u"SNT"_qs, false},
    {u"0xC011a73ee8576Fb46F5E1c5751cA3B9Fe0af2a6F"_qs, u"Synthetix Network Token"_qs, u"SNX"_qs, false},
    {u"0x446C9033E7516D820cc9a2ce2d0B7328b579406F"_qs, u"Solve.Care"_qs, u"SOLVE"_qs, false},
    {u"0x8CE9137d39326AD0cD6491fb5CC0CbA0e089b6A9"_qs, u"Swipe"_qs, u"SXP"_qs, false},
    {u"0x10086399DD8c1e3De736724AF52587a2044c9fA2"_qs, u"The Midas Touch Gold"_qs, u"TMTG"_qs, false},
    {u"0x8400D94A5cb0fa0D041a3788e395285d61c9ee5e"_qs, u"Unibright"_qs, u"UBT"_qs, false},
    {u"0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48"_qs, u"USD Coin"_qs, u"USDC"_qs, false},
    {u"0xdAC17F958D2ee523a2206206994597C13D831ec7"_qs, u"Tether"_qs, u"USDT"_qs, false},
    {u"0x2260FAC5E5542a773Aa44fBCfeDf7C193bc2C599"_qs, u"Wrapped Bitcoin"_qs, u"WBTC"_qs, false},
    {u"0xA974c709cFb4566686553a20790685A47acEAA33"_qs, u"Mixin"_qs, u"XIN"_qs, false},
    {u"0x6bC1F3A1ae56231DbB64d3E82E070857EAe86045"_qs, u"Xensor"_qs, u"XSR"_qs, false},
    {u"0xBd0793332e9fB844A52a205A233EF27a5b34B927"_qs, u"ZB Token"_qs, u"ZB"_qs, false},
    {u"0xE41d2489571d322189246DaFA5ebDe1F4699F498"_qs, u"0x"_qs, u"ZRX"_qs, false},
    };
    return list;
}

const QList<WhiteListTronRow> &tronWhiteListRows()
{
    // Mainnet contracts in Base58Check, in the order the list shows them.
    static const QList<WhiteListTronRow> list{
        {u"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"_qs, u"Tether USD"_qs, u"USDT"_qs},
        {u"TVHH59uHVpHzLDMFFpUgCx2dNAQqCzPhcR"_qs, u"JustMoney"_qs, u"JM"_qs},
        {u"TN3W4H6rK2ce4vX9YnFQHwKENnHjoxb3m9"_qs, u"Bitcoin"_qs, u"BTC"_qs},
        {u"TAFjULxiVgT4qWk6UZwjqwZXTSaGaqnVp4"_qs, u"BitTorrent"_qs, u"BTT"_qs},
        {u"TRFe3hT5oYhjSZ6f3ji5FJ7YCfrkWnHRvh"_qs, u"Ethereum"_qs, u"ETHB"_qs},
        {u"THb4CqiFdwNHsWsQCs4JhzwjMWys4aqCbF"_qs, u"Ethereum"_qs, u"ETH"_qs},
        {u"TCFLL5dx5ZJdKnWuesXxi1VPwjLVmWZZy9"_qs, u"JUST"_qs, u"JST"_qs},
        {u"TVj7RNVHy6thbM7BWdSe9G6gXwKhjhdNZS"_qs, u"Klever"_qs, u"KLV"_qs},
        {u"TFczxzPhnThNSqr5by8tvxsdCFRRz6cPNq"_qs, u"APENFT"_qs, u"NFT"_qs},
        {u"TT8VkSkW6igkiRsV5WiJgLrsbVwY5bLLjA"_qs, u"JustMoney"_qs, u"OLDJM"_qs},
        {u"TSSMHYeV2uE9qYH95DqyoCuNCzEL1NvU3S"_qs, u"SUN"_qs, u"SUN"_qs},
        {u"TUpMhErZL2fhh4sVNULAbNKLokS4GjC1F4"_qs, u"TrueUSD"_qs, u"TUSD"_qs},
        {u"TEkxiTehnzSmSe2XqrBj4w32RUN966rdz8"_qs, u"USD Coin"_qs, u"USDCOLD"_qs},
        {u"TXDk8mbtRbXeYuMNS83CfKPaYYT8XWv9Hz"_qs, u"Decentralized USD"_qs, u"USDD"_qs},
        {u"TPYmHEhy5n8TCEfYGqW2rPxsghSfzghPDn"_qs, u"Decentralized USD"_qs, u"USDDOLD"_qs},
        {u"TMwFHYXLJaRUPeW6421aqXL4ZEzPRFGkGT"_qs, u"JUST Stablecoin"_qs, u"USDJ"_qs},
        {u"TLa2f6VPqDgRE67v1736s7bJ8Ray5wYjU7"_qs, u"WINkLink"_qs, u"WIN"_qs},
        {u"TNUC9Qb1rRpS5CbWLmNMxXBjyFoydXjWFR"_qs, u"Wrapped TRX"_qs, u"WTRX"_qs},
    };
    return list;
}

QList<WhiteListTronToken> tronWhiteList(const QString &logoBase)
{
    QList<WhiteListTronToken> out;
    out.reserve(tronWhiteListRows().size());
    for (const WhiteListTronRow &row : tronWhiteListRows())
        out.append({row.contract, row.name, row.symbol, false,
                    logoBase + QStringLiteral("blockchains/tron/assets/") + row.contract + QStringLiteral("/logo.png")});
    return out;
}

std::optional<WhiteListEthereumToken> findEthereumListed(const QString &address)
{
    for (const WhiteListEthereumToken &entry : ethereumWhiteList())
        if (entry.address == address)
            return entry;
    return std::nullopt;
}

} // namespace quelt
