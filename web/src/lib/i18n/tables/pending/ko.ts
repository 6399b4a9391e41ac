// ko: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "다음 문자를 사용할 수 없습니다: {chars}. 이 PDF에는 본문에 이미 쓰인 글자만 들어 있습니다. 다른 표현을 사용해 보십시오.",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "저장한 파일을 확인했습니다. 가린 영역 밖의 텍스트도 바뀌었습니다({pages}페이지). ⌘Z로 되돌릴 수 있습니다.",
};

export default table;
