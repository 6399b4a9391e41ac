// ko: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "“{name}”을(를) 열 수 없습니다. PDF 엔진이 읽는 도중 멈췄습니다. 페이지를 새로 고친 다음 다시 여십시오. 같은 방식으로 실패하면 이 파일은 앱이 아직 읽을 수 없는 요소를 사용하는 것입니다.",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "다음 문자를 사용할 수 없습니다: {chars}. 이 PDF에는 본문에 이미 쓰인 글자만 들어 있습니다. 다른 표현을 사용해 보십시오.",
};

export default table;
