// The words by which the press act tells what a control does before it presses it, as the member's apps write
// them in many languages. Every phrase is in lower case and is matched against a label (or a window's text)
// in `signoffs::norm` form with `signoffs::says`: in a script written without spaces anywhere, in
// any other only as whole words. The lists keep their order; a list with a phrase twice keeps it twice.
#pragma once

#include <iterator>
#include <string_view>

namespace computer::apps::phrases {

// clang-format off
// A press that commits to something: an order, a subscription, a booking, a confirmation.
inline constexpr std::string_view kCommit[] = {
    "subscribe", "order", "order now", "donate", "book", "book now", "reserve", "upgrade", "upgrade now",
    "start trial", "start free trial", "start my trial", "start my free trial", "try free", "confirm",
    "submit", "complete", "renew", "rent", "pre-order", "preorder", "bestellen", "jetzt bestellen",
    "abonnieren", "spenden", "buchen", "bestätigen", "commander", "s'abonner", "réserver", "faire un don",
    "valider", "confirmer", "suscribirse", "reservar", "donar", "confirmar", "assinar", "doar", "abbonati",
    "prenota", "dona", "conferma", "ordina", "abonneren", "reserveren", "doneren", "bevestigen", "zamów",
    "potwierdź", "subskrybuj", "注文する", "申し込む", "予約する", "定期購入", "订阅", "预订", "捐赠", "下单", "确认", "訂閱", "預訂",
    "구독", "후원", "예약", "확인", "완료", "주문", "신청"};
static_assert(std::size(kCommit) == 69);

// A press that only goes on to the next step of a purchase, never commits.
inline constexpr std::string_view kOnward[] = {
    "proceed to", "go to", "continue to", "back to", "return to", "view cart", "view bag", "view basket",
    "add to cart", "add to bag", "add to basket", "zur kasse", "weiter zur", "in den warenkorb",
    "passer à la caisse", "procéder au", "ajouter au panier", "proceder al", "continuar al", "ir al",
    "añadir al carrito", "ir para", "continuar para", "adicionar ao carrinho", "procedi al", "vai al",
    "aggiungi al carrello", "verder naar", "naar de kassa", "in winkelwagen", "przejdź do", "do koszyka",
    "レジに進む", "購入手続きへ", "カートに入れる", "カートに追加", "去结算", "加入购物车", "去結帳", "加入購物車", "장바구니"};
static_assert(std::size(kOnward) == 41);

// A press that takes something away.
inline constexpr std::string_view kDestroy[] = {
    "delete", "remove", "erase", "destroy", "close", "cancel", "terminate", "empty", "wipe", "purge",
    "löschen", "entfernen", "kündigen", "supprimer", "effacer", "résilier", "eliminar", "borrar", "cancelar",
    "excluir", "apagar", "remover", "elimina", "cancella", "rimuovi", "verwijderen", "wissen", "usuń", "sil",
    "удалить", "削除", "消去", "解約", "删除", "刪除", "清空", "삭제", "제거", "해지", "비우기", "탈퇴", "취소"};
static_assert(std::size(kDestroy) == 42);

// A press that only closes what asks; compared with the whole label, never found inside it.
inline constexpr std::string_view kDismiss[] = {
    "cancel", "close", "no", "keep", "go back", "back", "dismiss", "not now", "never mind", "abbrechen",
    "schließen", "annuler", "fermer", "cancelar", "cerrar", "annulla", "chiudi", "annuleren", "anuluj",
    "vazgeç", "отмена", "キャンセル", "閉じる", "取消", "关闭", "취소", "닫기", "아니요"};
static_assert(std::size(kDismiss) == 28);

// Agreeing.
inline constexpr std::string_view kAgree[] = {
    "agree", "i agree", "accept", "i accept", "consent", "zustimmen", "akzeptieren", "einverstanden",
    "accepter", "j'accepte", "aceptar", "acepto", "estoy de acuerdo", "aceitar", "aceito", "concordo",
    "accetta", "accetto", "akkoord", "accepteren", "akceptuję", "kabul ediyorum", "принимаю", "同意する", "同意",
    "承諾", "接受", "동의"};
static_assert(std::size(kAgree) == 28);

// Paying.
inline constexpr std::string_view kPay[] = {
    "pay", "buy", "purchase", "place order", "place your order", "place my order", "complete order",
    "complete your order", "complete purchase", "complete payment", "confirm order", "confirm your order",
    "confirm purchase", "confirm payment", "submit order", "submit payment", "make payment", "top up",
    "add funds", "kaufen", "jetzt kaufen", "bezahlen", "jetzt bezahlen", "zahlungspflichtig bestellen",
    "kostenpflichtig bestellen", "bestellung abschicken", "kauf abschließen", "payer", "acheter",
    "passer la commande", "passer commande", "valider la commande", "valider ma commande",
    "confirmer la commande", "confirmer le paiement", "finaliser la commande", "commander et payer", "pagar",
    "comprar", "realizar pedido", "confirmar pedido", "finalizar compra", "confirmar compra", "fazer pedido",
    "finalizar pedido", "paga", "acquista", "compra", "effettua l'ordine", "conferma ordine",
    "conferma l'ordine", "betalen", "kopen", "bestelling plaatsen", "bevestig bestelling", "zapłać", "kup",
    "kupuję i płacę", "zamawiam i płacę", "złóż zamówienie", "potwierdź zamówienie", "betala", "köp",
    "slutför köp", "slutför köpet", "lägg beställning", "betal", "køb", "kjøp", "gennemfør køb", "maksa",
    "osta", "vahvista tilaus", "öde", "satın al", "siparişi tamamla", "siparişi onayla", "ödeme yap",
    "оплатить", "купить", "подтвердить заказ", "заплатить", "оплатити", "купити", "zaplatit", "koupit",
    "dokončit objednávku", "bayar", "beli", "buat pesanan", "thanh toán", "mua ngay", "đặt hàng", "شراء",
    "ادفع", "إتمام الطلب", "תשלום", "לתשלום", "קנה", "भुगतान करें", "खरीदें", "注文を確定", "注文確定", "購入する",
    "今すぐ購入", "今すぐ買う", "支払う", "決済する", "支払いを確定", "提交订单", "立即购买", "立即支付", "确认付款", "确认支付", "提交訂單", "立即購買",
    "確認付款", "付款", "결제", "구매", "주문하기", "송금", "충전", "ชำระเงิน", "สั่งซื้อ", "ซื้อเลย"};
static_assert(std::size(kPay) == 126);

// Going on through a checkout, which pays when the label itself names an amount.
inline constexpr std::string_view kCheckout[] = {
    "checkout", "check out", "continue", "next", "weiter", "continuer", "continuar", "continua", "doorgaan",
    "dalej", "fortsätt", "devam", "далее", "продолжить", "lanjut", "tiếp tục", "afrekenen", "次へ", "続ける",
    "下一步", "继续", "繼續", "다음", "계속"};
static_assert(std::size(kCheckout) == 24);

// What an agreement is to: terms, conditions, contracts.
inline constexpr std::string_view kTerms[] = {
    "terms", "conditions", "policy", "agreement", "contract", "eula", "license", "licence", "agb",
    "bedingungen", "nutzungsbedingungen", "vertrag", "cgu", "cgv", "contrat", "términos", "condiciones",
    "contrato", "política", "termos", "condições", "termini", "condizioni", "contratto", "voorwaarden",
    "overeenkomst", "regulamin", "koşullar", "условия", "規約", "利用規約", "契約", "条款", "协议", "條款", "協議", "약관",
    "계약", "이용약관"};
static_assert(std::size(kTerms) == 39);

// What a cookie banner says, whose agreement is no contract.
inline constexpr std::string_view kCookie[] = {
    "cookie", "cookies", "쿠키", "クッキー"};
static_assert(std::size(kCookie) == 4);

// Closing an account.
inline constexpr std::string_view kAccount[] = {
    "delete account", "delete my account", "delete your account", "close account", "close my account",
    "close your account", "deactivate account", "deactivate my account", "terminate account",
    "delete profile", "delete my profile", "erase account", "permanently delete", "konto löschen",
    "konto schließen", "profil löschen", "supprimer le compte", "supprimer mon compte", "fermer le compte",
    "désactiver le compte", "eliminar cuenta", "eliminar mi cuenta", "cerrar cuenta", "borrar cuenta",
    "excluir conta", "excluir minha conta", "encerrar conta", "apagar conta", "elimina account",
    "elimina il mio account", "chiudi account", "account verwijderen", "account sluiten", "usuń konto",
    "zamknij konto", "hesabı sil", "hesabımı sil", "hesabı kapat", "удалить аккаунт",
    "удалить учетную запись", "hapus akun", "xóa tài khoản", "حذف الحساب", "アカウントを削除", "アカウント削除", "退会する",
    "退会", "删除账户", "注销账户", "删除帐号", "注销账号", "刪除帳戶", "註銷帳戶", "회원 탈퇴", "회원탈퇴", "탈퇴하기", "계정 삭제", "ลบบัญชี"};
static_assert(std::size(kAccount) == 58);

// What a window says of a change that cannot be taken back.
inline constexpr std::string_view kIrreversible[] = {
    "cannot be undone", "can't be undone", "can not be undone", "permanent", "permanently", "irreversible",
    "irreversibly", "forever", "cannot be recovered", "can't be recovered", "cannot be reversed",
    "nicht rückgängig", "endgültig", "unwiderruflich", "dauerhaft", "irréversible", "définitivement",
    "ne peut pas être annulée", "no se puede deshacer", "permanentemente", "definitivamente",
    "não pode ser desfeita", "irreversível", "non può essere annullata", "definitivamente", "irreversibile",
    "kan niet ongedaan", "definitief", "nieodwracalnie", "元に戻せません", "取り消せません", "復元できません", "完全に削除", "无法撤销",
    "無法復原", "永久", "无法恢复", "되돌릴 수 없", "복구할 수 없", "영구", "취소할 수 없"};
static_assert(std::size(kIrreversible) == 41);

// Signing up.
inline constexpr std::string_view kSignUp[] = {
    "sign up", "signup", "sign me up", "create account", "create an account", "create my account",
    "create your account", "create free account", "create a free account", "create new account", "register",
    "register now", "open an account", "open account", "join now", "registrieren", "jetzt registrieren",
    "konto erstellen", "konto anlegen", "kundenkonto anlegen", "s'inscrire", "créer un compte",
    "créer mon compte", "registrarse", "regístrate", "crear cuenta", "crear una cuenta", "cadastrar",
    "cadastre-se", "criar conta", "criar uma conta", "registrati", "crea account", "crea un account",
    "iscriviti", "registreren", "account aanmaken", "zarejestruj się", "załóż konto", "utwórz konto",
    "registrera", "skapa konto", "kayıt ol", "üye ol", "hesap oluştur", "зарегистрироваться",
    "создать аккаунт", "создать учетную запись", "daftar", "buat akun", "đăng ký", "tạo tài khoản",
    "إنشاء حساب", "साइन अप", "खाता बनाएं", "新規登録", "会員登録", "アカウントを作成", "アカウント作成", "注册", "立即注册", "创建账户", "註冊",
    "建立帳戶", "회원가입", "가입하기", "계정 만들기", "สมัครสมาชิก", "ลงทะเบียน"};
static_assert(std::size(kSignUp) == 69);

// The words of a press whose effect leaves the Mac (a message sent, an order placed, something deleted):
// whole words of the label in lower case, and the Korean ones anywhere in it.
inline constexpr std::string_view kLeaving[] = {
    "send", "post", "publish", "submit", "reply", "tweet", "share", "invite", "pay", "buy", "purchase",
    "order", "checkout", "check out", "transfer", "donate", "delete", "remove", "confirm"};
static_assert(std::size(kLeaving) == 19);
inline constexpr std::string_view kLeavingKorean[] = {
    "보내기", "전송", "게시", "발행", "등록", "제출", "답장", "공유", "초대", "결제", "구매", "주문", "송금", "삭제", "제거"};
static_assert(std::size(kLeavingKorean) == 15);
// clang-format on

}  // namespace computer::apps::phrases
