#include "TonWallet.h"

#include "Boc.h"
#include "CellBuilder.h"
#include "StateImage.h"
#include "WalletCoreError.h"

#include <array>

namespace quelt::walletcore::abi {

namespace {

constexpr std::uint32_t kDefaultSubwallet = 698983191;
constexpr std::uint32_t kV5SignedExternal = 0x7369676e;
constexpr std::uint32_t kActionSendMessage = 0x0ec3c86d;
constexpr std::uint8_t kSendModeIgnoreErrors = 2;

// Published wallet code, as the public wallet libraries carry it.
const char *const kCodeV3R1 =
    "te6ccgEBAQEAYgAAwP8AIN0gggFMl7qXMO1E0NcLH+Ck8mCDCNcYINMf0x/TH/gjE7vyY+1E0NMf0x/T/9FRMrryoVFEuvKiBPkB"
    "VBBV+RDyo/gAkyDXSpbTB9QC+wDo0QGkyMsfyx/L/8ntVA==";
const char *const kCodeV3R2 =
    "te6ccgEBAQEAcQAA3v8AIN0gggFMl7ohggEznLqxn3Gw7UTQ0x/THzHXC//jBOCk8mCDCNcYINMf0x/TH/gjE7vyY+1E0NMf0x/T"
    "/9FRMrryoVFEuvKiBPkBVBBV+RDyo/gAkyDXSpbTB9QC+wDo0QGkyMsfyx/L/8ntVA==";
const char *const kCodeV4R1 =
    "te6ccgECFQEAAvUAART/APSkE/S88sgLAQIBIAIQAgFIAwcD7tAB0NMDAXGwkVvgIddJwSCRW+AB0x8hghBwbHVnvSKCEGJsbmO9"
    "sCKCEGRzdHK9sJJfA+AC+kAwIPpEAcjKB8v/ydDtRNCBAUDXIfQEMFyBAQj0Cm+hMbOSXwXgBNM/yCWCEHBsdWe6kTHjDSSCEGJs"
    "bmO64wAEBAUGAFAB+gD0BDCCEHBsdWeDHrFwgBhQBcsFJ88WUAP6AvQAEstpyx9SEMs/AFL4J28ighBibG5jgx6xcIAYUAXLBSfP"
    "FiT6AhTLahPLH1Iwyz8B+gL0AACSghBkc3Ryuo41BIEBCPRZMO1E0IEBQNcgyAHPFvQAye1UghBkc3Rygx6xcIAYUATLBVjPFiL6"
    "AhLLassfyz+UEDRfBOLJgED7AAIBIAgPAgEgCQ4CAVgKCwA9sp37UTQgQFA1yH0BDACyMoHy//J0AGBAQj0Cm+hMYAIBIAwNABmt"
    "znaiaEAga5Drhf/AABmvHfaiaEAQa5DrhY/AABG4yX7UTQ1wsfgAWb0kK29qJoQICga5D6AhhHDUCAhHpJN9KZEM5pA+n/mDeBKA"
    "G3gQFImHFZ8xhAT48oMI1xgg0x/TH9MfAvgju/Jj7UTQ0x/TH9P/9ATRUUO68qFRUbryogX5AVQQZPkQ8qP4ACSkyMsfUkDLH1Iw"
    "y/9SEPQAye1U+A8B0wchwACfbFGTINdKltMH1AL7AOgw4CHAAeMAIcAC4wABwAORMOMNA6TIyx8Syx/L/xESExQAbtIH+gDU1CL5"
    "AAXIygcVy//J0Hd0gBjIywXLAiLPFlAF+gIUy2sSzMzJcfsAyEAUgQEI9FHypwIAbIEBCNcYyFQgJYEBCPRR8qeCEG5vdGVwdIAY"
    "yMsFywJQBM8WghAF9eEA+gITy2oSyx/JcfsAAgBygQEI1xgwUgKBAQj0WfKn+CWCEGRzdHJwdIAYyMsFywJQBc8WghAF9eEA+gIU"
    "y2oTyx8Syz/Jc/sAAAr0AMntVA==";
const char *const kCodeV4R2 =
    "te6ccgECFAEAAtQAART/APSkE/S88sgLAQIBIAIPAgFIAwYC5tAB0NMDIXGwkl8E4CLXScEgkl8E4ALTHyGCEHBsdWe9IoIQZHN0"
    "cr2wkl8F4AP6QDAg+kQByMoHy//J0O1E0IEBQNch9AQwXIEBCPQKb6Exs5JfB+AF0z/IJYIQcGx1Z7qSODDjDQOCEGRzdHK6kl8G"
    "4w0EBQB4AfoA9AQw+CdvIjBQCqEhvvLgUIIQcGx1Z4MesXCAGFAEywUmzxZY+gIZ9ADLaRfLH1Jgyz8gyYBA+wAGAIpQBIEBCPRZ"
    "MO1E0IEBQNcgyAHPFvQAye1UAXKwjiOCEGRzdHKDHrFwgBhQBcsFUAPPFiP6AhPLassfyz/JgED7AJJfA+ICASAHDgIBIAgNAgFY"
    "CQoAPbKd+1E0IEBQNch9AQwAsjKB8v/ydABgQEI9ApvoTGACASALDAAZrc52omhAIGuQ64X/wAAZrx32omhAEGuQ64WPwAARuMl+"
    "1E0NcLH4AFm9JCtvaiaECAoGuQ+gIYRw1AgIR6STfSmRDOaQPp/5g3gSgBt4EBSJhxWfMYQE+PKDCNcYINMf0x/THwL4I7vyZO1E"
    "0NMf0x/T//QE0VFDuvKhUVG68qIF+QFUEGT5EPKj+AAkpMjLH1JAyx9SMMv/UhD0AMntVPgPAdMHIcAAn2xRkyDXSpbTB9QC+wDo"
    "MOAhwAHjACHAAuMAAcADkTDjDQOkyMsfEssfy/8QERITAG7SB/oA1NQi+QAFyMoHFcv/ydB3dIAYyMsFywIizxZQBfoCFMtrEszM"
    "yXP7AMhAFIEBCPRR8qcCAHCBAQjXGPoA0z/IVCBHgQEI9FHyp4IQbm90ZXB0gBjIywXLAlAGzxZQBPoCFMtqEssfyz/Jc/sAAgBs"
    "gQEI1xj6ANM/MFIkgQEI9Fnyp4IQZHN0cnB0gBjIywXLAlAFzxZQA/oCE8tqyx8Syz/Jc/sAAAr0AMntVA==";
const char *const kCodeV5R1 =
    "te6ccgECFAEAAoEAART/APSkE/S88sgLAQIBIAINAgFIAwQC3NAg10nBIJFbj2Mg1wsfIIIQZXh0br0hghBzaW50vbCSXwPgghBl"
    "eHRuuo60gCDXIQHQdNch+kAw+kT4KPpEMFi9kVvg7UTQgQFB1yH0BYMH9A5voTGRMOGAQNchcH/bPOAxINdJgQKAuZEw4HDiEA8C"
    "ASAFDAIBIAYJAgFuBwgAGa3OdqJoQCDrkOuF/8AAGa8d9qJoQBDrkOuFj8ACAUgKCwAXsyX7UTQcdch1wsfgABGyYvtRNDXCgCAA"
    "Gb5fD2omhAgKDrkPoCwBAvIOAR4g1wsfghBzaWduuvLgin8PAeaO8O2i7fshgwjXIgKDCNcjIIAg1yHTH9Mf0x/tRNDSANMfINMf"
    "0//XCgAK+QFAzPkQmiiUXwrbMeHywIffArNQB7Dy0IRRJbry4IVQNrry4Ib4I7vy0IgikvgA3gGkf8jKAMsfAc8Wye1UIJL4D95w"
    "2zzYEAP27aLt+wL0BCFukmwhjkwCIdc5MHCUIccAs44tAdcoIHYeQ2wg10nACPLgkyDXSsAC8uCTINcdBscSwgBSMLDy0InXTNc5"
    "MAGk6GwShAe78uCT10rAAPLgk+1V4tIAAcAAkVvg69csCBQgkXCWAdcsCBwS4lIQseMPINdKERITAJYB+kAB+kT4KPpEMFi68uCR"
    "7UTQgQFB1xj0BQSdf8jKAEAEgwf0U/Lgi44UA4MH9Fvy4Iwi1woAIW4Bs7Dy0JDiyFADzxYS9ADJ7VQAcjDXLAgkji0h8uCS0gDt"
    "RNDSAFETuvLQj1RQMJExnAGBAUDXIdcKAPLgjuLIygBYzxbJ7VST8sCN4gAQk1vbMeHXTNA=";

bool isV5(TonWallet::Kind kind)
{
    return kind == TonWallet::Kind::V5R1;
}

bool isV4(TonWallet::Kind kind)
{
    return kind == TonWallet::Kind::V4R1 || kind == TonWallet::Kind::V4R2;
}

const char *carriedCode(TonWallet::Kind kind)
{
    switch (kind) {
    case TonWallet::Kind::V3R1: return kCodeV3R1;
    case TonWallet::Kind::V3R2: return kCodeV3R2;
    case TonWallet::Kind::V4R1: return kCodeV4R1;
    case TonWallet::Kind::V4R2: return kCodeV4R2;
    case TonWallet::Kind::V5R1: return kCodeV5R1;
    }
    return nullptr;
}

CellRef loadCheckedCode(TonWallet::Kind kind)
{
    const char *text = carriedCode(kind);
    if (!text)
        return nullptr;
    CellRef code = Boc::fromBase64(text);
    if (code->hashHex() != TonWallet::publishedCodeHash(kind))
        throw WalletCoreError(std::string("The carried code of ") + TonWallet::tag(kind)
                              + " does not have its published hash");
    return code;
}

} // namespace

std::optional<TonWallet::Kind> TonWallet::fromTag(const std::string &tag)
{
    for (const Kind kind : {Kind::V3R1, Kind::V3R2, Kind::V4R1, Kind::V4R2, Kind::V5R1})
        if (tag == TonWallet::tag(kind))
            return kind;
    return std::nullopt;
}

const char *TonWallet::tag(Kind kind)
{
    switch (kind) {
    case Kind::V3R1: return "walletV3R1";
    case Kind::V3R2: return "walletV3R2";
    case Kind::V4R1: return "walletV4R1";
    case Kind::V4R2: return "walletV4R2";
    case Kind::V5R1: return "walletV5R1";
    }
    return "";
}

const char *TonWallet::publishedCodeHash(Kind kind)
{
    switch (kind) {
    case Kind::V3R1: return "b61041a58a7980b946e8fb9e198e3c904d24799ffa36574ea4251c41a566f581";
    case Kind::V3R2: return "84dafa449f98a6987789ba232358072bc0f76dc4524002a5d0918b9a75d2d599";
    case Kind::V4R1: return "64dd54805522c5be8a9db59cea0105ccf0d08786ca79beb8cb79e880a8d7322d";
    case Kind::V4R2: return "feb5ff6820e2ff0d9483e7e0d62c817d846789fb4ae580c878866d959dabd5c0";
    case Kind::V5R1: return "20834b7b72b112147e1b2fb457b84e74d1a30f04f737d4f62a668e9552d2b72f";
    }
    return "";
}

const CellRef &TonWallet::code(Kind kind)
{
    // Loaded and checked once per kind; the statics make this thread-safe.
    static const std::array<CellRef, 5> codes = {loadCheckedCode(Kind::V3R1), loadCheckedCode(Kind::V3R2),
                                                 loadCheckedCode(Kind::V4R1), loadCheckedCode(Kind::V4R2),
                                                 loadCheckedCode(Kind::V5R1)};
    const CellRef &code = codes[std::size_t(kind)];
    if (!code)
        throw NotSupported(std::string("The wallet type ") + tag(kind));
    return code;
}

bool TonWallet::hasCode(Kind kind)
{
    return carriedCode(kind) != nullptr;
}

void TonWallet::verifyCarriedCode()
{
    for (const Kind kind : {Kind::V3R1, Kind::V3R2, Kind::V4R1, Kind::V4R2, Kind::V5R1})
        if (hasCode(kind))
            (void)code(kind);
}

std::uint32_t TonWallet::defaultWalletId(Kind kind, std::int32_t workchain, std::int32_t networkGlobalId)
{
    if (!isV5(kind))
        return kDefaultSubwallet + std::uint32_t(workchain);
    // Client context: a set flag, the workchain (int8), the version (uint8)
    // and the subwallet number (uint15). The common wallets write workchain 0
    // into the context whatever the address's workchain, and the address
    // must match theirs.
    (void)workchain;
    const std::uint32_t context = 1u << 31;
    return std::uint32_t(networkGlobalId) ^ context;
}

CellRef TonWallet::data(Kind kind, const PublicKeyBytes &publicKey, std::uint32_t walletId)
{
    CellBuilder b;
    if (isV5(kind))
        b.storeBit(true); // signature allowed
    b.storeUint(0, 32);   // seqno
    b.storeUint(walletId, 32);
    b.storeBytes(publicKey);
    if (isV4(kind) || isV5(kind))
        b.storeBit(false); // no plugins or extensions
    return b.build();
}

CellRef TonWallet::stateInit(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain)
{
    tlb::StateInit init;
    init.code = code(kind);
    init.data = data(kind, publicKey, defaultWalletId(kind, workchain));
    return buildStateInit(init);
}

StdAddress TonWallet::address(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain)
{
    if (workchain < -128 || workchain > 127)
        throw WalletCoreError("Workchain out of range");
    StdAddress address;
    address.workchain = workchain;
    address.id = stateInit(kind, publicKey, workchain)->hash();
    return address;
}

std::size_t TonWallet::maxMessages(Kind kind)
{
    return isV5(kind) ? 255 : 4;
}

CellRef TonWallet::transferBody(Kind kind, std::uint32_t walletId, std::uint32_t validUntil, std::uint32_t seqno,
                                const std::vector<std::pair<std::uint8_t, CellRef>> &messages)
{
    (void)code(kind); // refuses kinds the program cannot deploy or check
    if (messages.size() > maxMessages(kind))
        throw WalletCoreError("A wallet transfer carries at most " + std::to_string(maxMessages(kind)) + " messages");
    for (const auto &message : messages)
        if (!message.second)
            throw WalletCoreError("A wallet transfer message is missing");
    CellBuilder b;
    if (isV5(kind)) {
        b.storeUint(kV5SignedExternal, 32);
        b.storeUint(walletId, 32);
        b.storeUint(validUntil, 32);
        b.storeUint(seqno, 32);
        // The out list nests backwards: the first action is outermost.
        CellRef list = Cell::empty();
        for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
            CellBuilder action;
            action.storeRef(list);
            action.storeUint(kActionSendMessage, 32);
            action.storeUint(std::uint8_t(it->first | kSendModeIgnoreErrors), 8);
            action.storeRef(it->second);
            list = action.build();
        }
        b.storeMaybeRef(messages.empty() ? CellRef() : list);
        b.storeBit(false); // no extended actions
        return b.build();
    }
    b.storeUint(walletId, 32);
    b.storeUint(validUntil, 32);
    b.storeUint(seqno, 32);
    if (isV4(kind))
        b.storeUint(0, 8); // simple send
    for (const auto &[mode, message] : messages) {
        b.storeUint(mode, 8);
        b.storeRef(message);
    }
    return b.build();
}

CellRef TonWallet::signedBody(Kind kind, const CellRef &body, const std::vector<std::uint8_t> &signature)
{
    if (signature.size() != 64)
        throw WalletCoreError("A signature has 64 bytes");
    CellBuilder b;
    if (isV5(kind)) {
        b.storeCell(*body);
        b.storeBytes(signature);
    } else {
        b.storeBytes(signature);
        b.storeCell(*body);
    }
    return b.build();
}

CellRef TonWallet::externalMessage(Kind kind, const PublicKeyBytes &publicKey, std::int32_t workchain,
                                   const CellRef &signedBody, bool deploy)
{
    return buildExternalInMessage(address(kind, publicKey, workchain).toRaw(), signedBody,
                                  deploy ? stateInit(kind, publicKey, workchain) : CellRef());
}

} // namespace quelt::walletcore::abi
